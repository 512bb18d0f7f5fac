lapdeck_add_bench(bench_tui_fuzzy SOURCES ${CMAKE_CURRENT_LIST_DIR}/tui_fuzzy_bench.cpp LIBS tui)
