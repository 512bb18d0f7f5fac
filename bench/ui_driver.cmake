if(TARGET ui_driver)
  lapdeck_add_bench(bench_ui_driver SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui/driver_bench.cpp LIBS ui_driver)
endif()
