#!/usr/bin/env bash
# Whole-program costs on a pseudo-terminal: start-up, a minute idle on Home, memory beside htop's,
# live messages, Race-tab keys and resizes, countdown bytes, and the threads a session makes.
# htop (Debian's package) is the yardstick when installed; the figures print without it too.
set -euo pipefail
probe=build/bench/bench/app_probe
command -v htop >/dev/null || echo "htop is not installed: its figures are left out"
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
"$probe" resident 5
LAPDECK_PROBE_HTTPS=1 "$probe" resident 5
"$probe" reloads
"$probe" live 10
"$probe" keys 200
"$probe" ticks 20
