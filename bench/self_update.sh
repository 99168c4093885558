#!/usr/bin/env bash
# The self-update hand-over: from the start of the staged helper to the first window of the
# new stable copy, under an X server of its own. The helper's fixed 750 ms wait for the old
# window to close is part of it; the download of the candidate before it is measured by the
# download section. Reported only: the wait dominates, so no target applies.
set -euo pipefail
source "$VANTORIX_BENCH_LIB"
work="$VANTORIX_BENCH_WORK"
root=$(cd "$(dirname "$VANTORIX_BENCH_LIB")/.." && pwd)

build_loopback_copy
release="$loopback_build/vantorix-release"
cp "$loopback_build/vantorix-updater" "$work/signed-updater"
"$release" sign-executable --key "$root/tests/fixtures/test-publisher-private.key" "$work/signed-updater"

exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
read -r -u "$display_fd" display_number
export DISPLAY=":$display_number" LOCALAPPDATA="$work/local"

one_hand_over() {
  local updater_root="$LOCALAPPDATA/VantorixUpdater" candidate_dir
  rm -rf "$LOCALAPPDATA"
  candidate_dir="$updater_root/self-updates/updater-Bench1"
  mkdir -p "$candidate_dir"
  cp "$work/signed-updater" "$updater_root/VantorixUpdater.exe"
  cp "$work/signed-updater" "$candidate_dir/VantorixUpdater.exe"
  printf '{\n  "schema_version": 1,\n  "target_root": "%s",\n  "candidate_root": "%s",\n  "candidate_sha256": "%s"\n}' \
    "$updater_root/VantorixUpdater.exe" "$candidate_dir/VantorixUpdater.exe" \
    "$("$release" hash-file "$candidate_dir/VantorixUpdater.exe")" >"$candidate_dir/self-update-transaction.json"
  local start end
  start=$(date +%s%N)
  "$candidate_dir/VantorixUpdater.exe" --apply-updater-self-update "$candidate_dir/self-update-transaction.json"
  local window
  window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Vantorix$' | head -n 1)
  end=$(date +%s%N)
  xdotool windowclose "$window" 2>/dev/null || xdotool windowkill "$window"
  awk -v ns=$((end - start)) 'BEGIN { printf "%.3f\n", ns / 1e9 }'
}

best=""
for ((round = 0; round < bench_rounds; round++)); do
  seconds=$(one_hand_over)
  if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$seconds; fi
  sleep 0.5
done
echo "self-update hand-over, helper start to the new stable copy's window: ${best} s (of which 0.750 s fixed wait)"

finish_section
