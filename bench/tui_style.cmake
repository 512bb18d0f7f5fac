lapdeck_add_bench(bench_tui_style SOURCES ${CMAKE_CURRENT_LIST_DIR}/tui_style_bench.cpp LIBS tui)
