# Live tab: folding the real recordings, and a frame's way from the socket to the redrawn table.
if(TARGET ui_live)
  if(NOT TARGET test_live_server)
    add_library(test_live_server STATIC ${PROJECT_SOURCE_DIR}/tests/support/live_server.cpp)
    target_include_directories(test_live_server PUBLIC ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(test_live_server PUBLIC Boost::headers Threads::Threads
      PRIVATE OpenSSL::SSL OpenSSL::Crypto PkgConfig::SIMDJSON)
  endif()
  lapdeck_add_bench(bench_ui_live SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui/live_bench.cpp
    LIBS ui_live test_live_server)
endif()
