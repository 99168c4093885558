# Measures one launcher window inside an X server; run by bench/window.sh under xvfb-run.
# Arguments: UPDATER WORK ROUNDS FRAME-COUNTER-LIBRARY. Prints "first-frame-ms idle-cpu-percent
# peak-kib shared-library-kib busy-cpu-percent busy-frames-per-second", the last two "-" when
# the port of the release host is taken.
set -euo pipefail
updater=$1 work=$2 rounds=$3 frame_counter=$4

# The loopback build asks https://localhost/ on port 443, where nothing listens here: the
# check fails at once and the window settles on the failure screen, which has no spinner.
export LOCALAPPDATA="$work/local" USERPROFILE="$work/home"

# A pixel of the status card: not yet the card's fill until the first frame is on the screen.
# One look takes a few tens of milliseconds, which the figure includes.
card_pixel() { import -window root -crop 1x1+60+130 -depth 8 rgb:- 2>/dev/null | od -An -tu1 | tr -s ' '; }
start_window() {
  LD_PRELOAD="$frame_counter" VANTORIX_BENCH_FRAME_COUNTER="$work/frames" \
    "$updater" --resume-updater-bootstrap 2>/dev/null &
  pid=$!
}
stop_window() {
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

first=""
for _ in $(seq "$rounds"); do
  start=$(date +%s%N)
  start_window
  # Polling the screen, not the window list: `xdotool search --sync` looks only twice a second.
  until [ "$(card_pixel)" = " 19 29 43" ]; do :; done
  elapsed=$((($(date +%s%N) - start) / 1000000))
  if [ -z "$first" ] || [ "$elapsed" -lt "$first" ]; then first=$elapsed; fi
  stop_window
done

ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
frames() { od -An -tu8 "$work/frames" | tr -d ' '; }
# CPU percent and frames a second of the window over 10 s, from 1 s after it is mapped.
measure_window() {
  xdotool search --sync --onlyvisible --name '^Vantorix$' >/dev/null
  sleep 1
  local ticks_before frames_before
  ticks_before=$(ticks) frames_before=$(frames)
  sleep 10
  awk -v t="$(($(ticks) - ticks_before))" -v f="$(($(frames) - frames_before))" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "%.2f %.1f\n", 100 * t / hz / 10, f / 10 }'
}

start_window
read -r idle_cpu _ < <(measure_window)
peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
shared=$(awk '/^RssFile:/ { print $2 }' "/proc/$pid/status")
stop_window

# A host that accepts the connection and never answers keeps the window checking, with its
# spinner, until the 15 s connect limit: long enough for the measurement.
busy="- -"
rm -f "$work/silent-host-ready"
python3 "$(dirname "$0")/silent_host.py" 443 "$work/silent-host-ready" &
host=$!
for _ in $(seq 50); do [ -e "$work/silent-host-ready" ] && break; sleep 0.1; done
if [ -e "$work/silent-host-ready" ]; then
  start_window
  busy=$(measure_window)
  stop_window
fi
kill "$host" 2>/dev/null || true
echo "$first $idle_cpu $peak $shared $busy"
