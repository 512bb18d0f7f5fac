#!/usr/bin/env bash
# Whole-program costs on a pseudo-terminal: start-up, a minute idle on Home, peak memory.
set -euo pipefail
probe=build/bench/bench/app_probe
"$probe" startup 15
"$probe" idle "${IDLE_SECONDS:-60}"
"$probe" memory
"$probe" threads 50
