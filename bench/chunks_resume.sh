#!/usr/bin/env bash
# A chunked installation cut short and resumed: the first installation of the 1.5 GiB game
# of bench/chunks.sh (bench/chunks_game.py, cut with the release tool's default chunk sizes)
# is killed with SIGKILL once the host has served half of its chunk bytes; the next run, which
# resumes from the files the killed one staged, must transfer at most 0.55x of what a whole
# first installation transfers. The bytes transferred are those of the files the loopback
# HTTPS host served, from its request log (written as each request arrives). Needs about 6 GiB of free disk below the work directory; skips with a message
# otherwise.
set -euo pipefail
source "$VANTORIX_BENCH_LIB"
root=$(cd "$(dirname "$VANTORIX_BENCH_LIB")/.." && pwd)
work="$VANTORIX_BENCH_WORK"

needed_gib=6
free_gib=$(($(df --output=avail -k "$work" | tail -n 1) >> 20))
if [ "$free_gib" -lt "$needed_gib" ]; then
  echo "bench/chunks_resume.sh: skipped: $free_gib GiB free below $work, $needed_gib GiB needed"
  exit 0
fi

build_loopback_copy
updater="$loopback_build/vantorix-updater"
release="$loopback_build/vantorix-release"
host="$work/host/downloads"
mkdir -p "$host"

game="$work/release-1/Vantorix"
mkdir -p "$game"
python3 "$root/bench/chunks_game.py" first "$game"
publish_first_chunked_release "$release" "$game" "$host" "$updater" "$work"
rm -rf "$work/release-1"
chunk_bytes=$(find "$host/chunks" -type f -printf '%s\n' | awk '{ n += $1 } END { print n }')

log="$work/host-requests.log"
: >"$log"
start_release_host "$work/host" "$loopback_pki" --keep-alive --log "$log"
install_dir="$work/game/Vantorix"
state="$work/state"
updater_command=("$updater" --manifest-url "https://localhost:$release_host_port/downloads/r1.json"
  --install-dir "$install_dir" --state-dir "$state" --no-launch)

next_request() { echo $(($(wc -l <"$log") + 1)); }
# The bytes of the files the host served for the requests of its log from line FROM on.
served_bytes() {  # FROM
  tail -n +"$1" "$log" | python3 -c '
import json, os, sys, urllib.parse
root = sys.argv[1]
total = 0
for line in sys.stdin:
    path = urllib.parse.unquote(urllib.parse.urlsplit(json.loads(line)["target"]).path)
    file = os.path.join(root, path.lstrip("/"))
    total += os.path.getsize(file) if os.path.isfile(file) else 0
print(total)' "$work/host"
}
# The bytes of the files the chunked installation has staged so far.
staged_bytes() {
  { find "$work/game/.Vantorix.staged-chunks/assembled" -type f -printf '%s\n' 2>/dev/null || true; } |
    awk '{ n += $1 } END { print n + 0 }'
}

# A whole first installation: what a run that starts from nothing transfers.
from=$(next_request)
"${updater_command[@]}" >/dev/null
whole=$(served_bytes "$from")
rm -rf "$work/game" "$state"

# The run cut at half of the chunk bytes.
from=$(next_request)
"${updater_command[@]}" >/dev/null 2>&1 &
first_run=$!
while kill -0 "$first_run" 2>/dev/null && [ "$(served_bytes "$from")" -lt $((chunk_bytes / 2)) ]; do sleep 0.05; done
if ! kill -KILL "$first_run" 2>/dev/null; then
  echo "bench/chunks_resume.sh: the first installation ended before half of its chunks had arrived" >&2
  exit 1
fi
wait "$first_run" 2>/dev/null || true
served=$(served_bytes "$from")
echo "killed with $served of $chunk_bytes chunk bytes served ($(ratio "$served" "$chunk_bytes") of them)" \
  "and $(staged_bytes) bytes staged"
[ ! -e "$install_dir" ] || { echo "bench/chunks_resume.sh: the killed run installed a game" >&2; exit 1; }

from=$(next_request)
start=$(date +%s%N)
memory=$(peak_kib "${updater_command[@]}")
seconds=$(awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.2f", ns / 1e9 }')
resumed=$(served_bytes "$from")
[ ! -e "$work/game/.Vantorix.staged-chunks" ] || { echo "bench/chunks_resume.sh: the staged files outlived the installation" >&2; exit 1; }
echo "a whole first installation transfers $whole bytes; the resumed run transferred $resumed bytes" \
  "in $seconds s with a peak memory of $memory KiB"
report "resumed run's transfer / whole first installation's" "$(ratio "$resumed" "$whole")" x at-most 0.55

finish_section
