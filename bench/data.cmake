# Data service: reading records, cached gets, connection reuse against the loopback server.
lapdeck_add_bench(bench_records SOURCES ${CMAKE_CURRENT_LIST_DIR}/records_bench.cpp
  LIBS models PkgConfig::SIMDJSON)
lapdeck_add_bench(bench_openf1 SOURCES ${CMAKE_CURRENT_LIST_DIR}/openf1_bench.cpp
  LIBS api test_http_server)
lapdeck_add_bench(bench_transport SOURCES ${CMAKE_CURRENT_LIST_DIR}/transport_bench.cpp
  LIBS api test_http_server test_live_server)
