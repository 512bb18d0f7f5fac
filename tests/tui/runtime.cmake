# The demo program that the tmux test of the runtime drives.
add_executable(tui_runtime_demo ${CMAKE_CURRENT_LIST_DIR}/runtime_demo.cpp)
target_link_libraries(tui_runtime_demo PRIVATE tui)
if(TARGET tui_runtime_test)
  add_dependencies(tui_runtime_test tui_runtime_demo)
  target_compile_definitions(tui_runtime_test PRIVATE
    LAPDECK_TUI_DEMO="$<TARGET_FILE:tui_runtime_demo>")
endif()
