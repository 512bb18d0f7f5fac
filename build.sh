#!/usr/bin/env bash
# lapdeck's developer entry point; installs what is missing first (Debian 12).
#   ./build.sh run       build and start lapdeck
#   ./build.sh test      build with AddressSanitizer/UBSan and run every test
#   ./build.sh bench     build optimised and run the benchmarks
#   ./build.sh package   build optimised and make build/release/lapdeck_<version>_amd64.deb
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc)
case "${1:-run}" in
  run)
    bash scripts/setup.sh run
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAPDECK_TESTS=OFF >/dev/null
    cmake --build build/release -j "$jobs"
    exec ./build/release/src/lapdeck
    ;;
  test)
    bash scripts/setup.sh test
    cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLAPDECK_SANITIZE=ON >/dev/null
    cmake --build build/test -j "$jobs"
    log=build/test/ctest.log
    status=0
    ctest --test-dir build/test -j "$jobs" --output-on-failure | tee "$log" || status=$?
    # CTest counts a skipped test as passed; say how many did not run, and why they skip.
    skipped=$(grep -c '(Skipped)' "$log" || true)
    total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log" | tail -1)
    failed=$(sed -n 's/.*, \([0-9]*\) tests failed out of .*/\1/p' "$log" | tail -1)
    if [ -n "$total" ]; then
      if [ "$skipped" -gt 0 ]; then
        echo "$skipped tests skipped (they need ../shared/fixtures, or tmux; see README)"
      fi
      echo "$((total - failed - skipped)) passed, $failed failed"
    fi
    exit "$status"
    ;;
  bench)
    bash scripts/setup.sh test
    cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAPDECK_TESTS=OFF \
      -DLAPDECK_BENCH=ON >/dev/null
    cmake --build build/bench -j "$jobs"
    for b in build/bench/bench/bench_*; do
      "$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
    done
    bash bench/app_probe.sh
    ;;
  package)
    bash scripts/setup.sh package
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAPDECK_TESTS=OFF >/dev/null
    cmake --build build/release -j "$jobs" --target package
    ;;
  *)
    echo "usage: $0 run|test|bench|package" >&2
    exit 2
    ;;
esac
