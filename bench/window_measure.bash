# Measures one launcher window inside an X server; run by bench/window.sh under xvfb-run.
# Arguments: UPDATER WORK ROUNDS. Prints "first-frame-ms cpu-percent peak-kib shared-library-kib".
set -euo pipefail
updater=$1 work=$2 rounds=$3

# The loopback build asks https://localhost/ on port 443, where nothing listens here: the
# check fails at once and the window settles on the failure screen, which has no spinner.
export LOCALAPPDATA="$work/local" USERPROFILE="$work/home"

# A pixel of the status card: not yet the card's fill until the first frame is on the screen.
# One look takes a few tens of milliseconds, which the figure includes.
card_pixel() { import -window root -crop 1x1+60+130 -depth 8 rgb:- 2>/dev/null | od -An -tu1 | tr -s ' '; }
start_window() {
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

start_window
xdotool search --sync --onlyvisible --name '^Vantorix$' >/dev/null
sleep 2
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
before=$(ticks)
sleep 10
after=$(ticks)
cpu=$(awk -v t="$((after - before))" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f", 100 * t / hz / 10 }')
peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
shared=$(awk '/^RssFile:/ { print $2 }' "/proc/$pid/status")
stop_window
echo "$first $cpu $peak $shared"
