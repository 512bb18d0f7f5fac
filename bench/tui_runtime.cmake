lapdeck_add_bench(bench_tui_runtime SOURCES ${CMAKE_CURRENT_LIST_DIR}/tui_runtime_bench.cpp LIBS tui)
