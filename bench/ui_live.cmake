# Live tab: folding the real recordings, and a frame's way from the socket to the redrawn table.
if(TARGET ui_live)
  lapdeck_add_bench(bench_ui_live SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui/live_bench.cpp
    LIBS ui_live test_live_server)
endif()
