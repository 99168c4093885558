#!/usr/bin/env bash
# The launcher window under xvfb-run with Mesa's software renderer: time from process start
# to the first drawn frame, CPU use while a screen without a spinner sits idle for 10 s, and
# the window process's peak memory. The figures depend on the display server and the
# renderer, so they are reported beside their targets without failing the section.
set -euo pipefail
source "$VANTORIX_BENCH_LIB"
work="$VANTORIX_BENCH_WORK"

build_loopback_copy

read -r first cpu peak shared < <(xvfb-run -a -s "-screen 0 640x480x24" \
  bash "$(dirname "$VANTORIX_BENCH_LIB")/window_measure.bash" "$loopback_build/vantorix-updater" "$work" "$bench_rounds")
report "window: process start to first drawn frame" "$first" ms at-most 300
report "window: CPU while the failure screen sits idle 10 s" "$cpu" % at-most 1
report "window: peak memory of the window process" "$peak" KiB at-most 65536
# Most of it is the OpenGL driver's code (LLVM and Mesa), mapped from shared libraries.
echo "  of which resident shared-library pages at idle: $shared KiB"
# Reported, not enforced: see above.
exit 0
