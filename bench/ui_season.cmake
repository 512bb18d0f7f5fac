if(TARGET ui_dashboard AND TARGET ui_standings AND TARGET ui_calendar)
  lapdeck_add_bench(bench_ui_season SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui/season_bench.cpp
                    LIBS ui_dashboard ui_standings ui_calendar)
endif()
