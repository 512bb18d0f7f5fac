if(TARGET ui_kit)
  lapdeck_add_bench(bench_ui_kit SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui/kit_bench.cpp LIBS ui_kit)
endif()
