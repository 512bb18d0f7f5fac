# The Live tab tests link the loopback live-timing server (tests/support).
file(GLOB live_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/official_live*_test.cpp)
foreach(t ${live_tests})
  get_filename_component(n ${t} NAME_WE)
  if(TARGET ui_${n})
    target_link_libraries(ui_${n} PRIVATE test_live_server)
  endif()
endforeach()
