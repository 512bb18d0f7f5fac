#!/usr/bin/env bash
# Whole-program costs on a pseudo-terminal: start-up, a minute idle on Home, peak memory, and the
# threads a session makes.
set -euo pipefail
probe=build/bench/bench/app_probe
"$probe" startup 15
"$probe" idle "${IDLE_SECONDS:-60}"
"$probe" memory
if command -v strace >/dev/null; then
  "$probe" threads 50
else
  echo "threads: skipped, strace is not installed"
fi
"$probe" compare 15
"$probe" cpu 9
"$probe" rss 5
