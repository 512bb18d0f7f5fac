if(TARGET ui_app)
  lapdeck_add_bench(bench_app SOURCES ${CMAKE_CURRENT_LIST_DIR}/app/view_bench.cpp LIBS ui_app)
endif()
if(TARGET e2e_support)
  # Start-up, idle cost and memory of the whole program on a pseudo-terminal.
  add_executable(app_probe ${CMAKE_CURRENT_LIST_DIR}/app/probe.cpp)
  target_link_libraries(app_probe PRIVATE e2e_support util Threads::Threads)
  target_include_directories(app_probe PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
