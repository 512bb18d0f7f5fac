if(TARGET ui_race_detail)
  lapdeck_add_bench(bench_ui_race SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui/race_bench.cpp LIBS ui_race_detail)
endif()
