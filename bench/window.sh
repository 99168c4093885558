#!/usr/bin/env bash
# The launcher window under xvfb-run with Mesa's software renderer: time from process start
# to the first drawn frame, CPU use while a screen without a spinner sits idle for 10 s, and
# the window process's peak memory. The figures depend on the display server and the
# renderer, so they are reported beside their targets without failing the section.
set -euo pipefail
source "$VANTORIX_BENCH_LIB"
work="$VANTORIX_BENCH_WORK"

build_loopback_copy
bench_dir=$(dirname "$VANTORIX_BENCH_LIB")
cc -shared -fPIC -O2 -o "$work/frame_counter.so" "$bench_dir/frame_counter.c" -ldl

read -r first cpu peak shared busy_cpu busy_fps < <(xvfb-run -a -s "-screen 0 640x480x24" \
  bash "$bench_dir/window_measure.bash" "$loopback_build/vantorix-updater" "$work" "$bench_rounds" \
  "$work/frame_counter.so")
report "window: process start to first drawn frame" "$first" ms at-most 300
report "window: CPU while the failure screen sits idle 10 s" "$cpu" % at-most 1
report "window: peak memory of the window process" "$peak" KiB at-most 65536
# Most of it is the OpenGL driver's code (LLVM and Mesa), mapped from shared libraries.
echo "  of which resident shared-library pages at idle: $shared KiB"
if [ "$busy_cpu" = "-" ]; then
  echo "  busy screen skipped: port 443 of the loopback host is taken"
else
  report "window: CPU while the checking screen's spinner turns 10 s" "$busy_cpu" % at-most 5
  report "window: frames a second of the spinner" "$busy_fps" frames/s at-least 20
fi
# Reported, not enforced: see above.
exit 0
