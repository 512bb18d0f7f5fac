#!/usr/bin/env bash
# lapdeck's developer entry point; installs what is missing first (Debian 12).
#   ./build.sh run     build and start lapdeck
#   ./build.sh test    build with AddressSanitizer/UBSan and run every test
#   ./build.sh bench   build optimised and run the benchmarks
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh

jobs=$(nproc)
case "${1:-run}" in
  run)
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAPDECK_TESTS=OFF >/dev/null
    cmake --build build/release -j "$jobs"
    exec ./build/release/src/lapdeck
    ;;
  test)
    cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLAPDECK_SANITIZE=ON >/dev/null
    cmake --build build/test -j "$jobs"
    ctest --test-dir build/test -j "$jobs" --output-on-failure
    ;;
  bench)
    cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAPDECK_TESTS=OFF \
      -DLAPDECK_BENCH=ON >/dev/null
    cmake --build build/bench -j "$jobs"
    for b in build/bench/bench/bench_*; do
      "$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
    done
    bash bench/app_probe.sh
    ;;
  *)
    echo "usage: $0 run|test|bench" >&2
    exit 2
    ;;
esac
