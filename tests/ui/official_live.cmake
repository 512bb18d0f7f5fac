# The loopback live-timing server (tests/support/live_server.*) and the Live tab tests that use it.
if(NOT TARGET test_live_server)
  add_library(test_live_server STATIC ${PROJECT_SOURCE_DIR}/tests/support/live_server.cpp)
  target_include_directories(test_live_server PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_live_server PUBLIC Boost::headers Threads::Threads
    PRIVATE OpenSSL::SSL OpenSSL::Crypto PkgConfig::SIMDJSON)
endif()
file(GLOB live_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/official_live*_test.cpp)
foreach(t ${live_tests})
  get_filename_component(n ${t} NAME_WE)
  if(TARGET ui_${n})
    target_link_libraries(ui_${n} PRIVATE test_live_server)
  endif()
endforeach()
