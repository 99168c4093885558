#!/usr/bin/env bash
# The updater installing a chunked release, beside the ZIP installation of the same game:
# the 1.5 GiB game of 2,000 files of bench/chunks.sh (bench/chunks_game.py) and its next
# release, cut with the release tool's default chunk sizes, served by the
# loopback HTTPS host with its connections kept open, as a CDN keeps them.
# - the first installation from chunks against the ZIP installation, on the whole machine
#   and on two cores, 0 and 1 or those VANTORIX_BENCH_CPUS names ("2,3") (medians of
#   interleaved runs);
# - the patch from release 1 to release 2 from chunks against the ZIP installation of
#   release 2 over release 1;
# - the phases of one patch, and the floor that the three digests of the whole tree it
#   takes in series set for it;
# - the peak memory of both chunked installations;
# - an 8 GiB game installed from chunks: peak memory under 128 MiB, and the most disk its
#   files (staging, tree, state) take while it runs against the tree it installs (a first
#   installation: no old tree; no package beside the tree); skipped with a message when the
#   disk below the work directory lacks the space.
# Needs about 12 GiB of free disk for the first parts; skips with a message otherwise.
set -euo pipefail
source "$VANTORIX_BENCH_LIB"
root=$(cd "$(dirname "$VANTORIX_BENCH_LIB")/.." && pwd)
work="$VANTORIX_BENCH_WORK"
two_cores=${VANTORIX_BENCH_CPUS:-0,1}

free_gib() { echo $(($(df --output=avail -k "$work" | tail -n 1) >> 20)); }
if [ "$(free_gib)" -lt 12 ]; then
  echo "bench/chunks_install.sh: skipped: $(free_gib) GiB free below $work, 12 GiB needed"
  exit 0
fi
if [ "$(stat -f -c %T "$work")" = tmpfs ]; then
  echo "bench/chunks_install.sh: $work is on tmpfs; the installations must be measured on a disk" >&2
  exit 1
fi

build_loopback_copy
updater="$loopback_build/vantorix-updater"
release="$loopback_build/vantorix-release"
# The manifests carry the updater as its publisher signed it; the installations run the build.
signed_updater="$work/signed-updater"
cp "$updater" "$signed_updater"
"$release" sign-executable --key "$root/tests/fixtures/test-publisher-private.key" "$signed_updater"
host="$work/host/downloads"
mkdir -p "$host"

# Release NAME of TREE: its chunks in the shared store, its index, its ZIP package and a
# signed manifest for each form.
publish() {  # NAME TREE SEQUENCE
  "$release" chunk "$2" --store "$host/chunks" --out "$host/$1.vtxindex" --executable vantorix.exe >/dev/null
  "$release" package "$2" --out "$host/$1.zip"
  local common=(--release "bench-$1" --sequence "$3" --updater-version 0.6.0)
  "$release" make-manifest "${common[@]}" --out "$host/$1-chunks.json" --chunked "$host/$1.vtxindex" \
    --chunk-store chunks/ --updater "$signed_updater" >/dev/null
  "$release" make-manifest "${common[@]}" --out "$host/$1-zip.json" --package "$host/$1.zip" \
    --electron-executable vantorix.exe --updater "$signed_updater" >/dev/null
  for form in chunks zip; do
    "$release" sign --key "$root/tests/fixtures/test-updater-private.key" "$host/$1-$form.json"
  done
}

first="$work/release-1/Vantorix"
second="$work/release-2/Vantorix"
mkdir -p "$first" "$second" "$work/changed"
python3 "$root/bench/chunks_game.py" first "$first"
python3 "$root/bench/chunks_game.py" next "$first" "$second" "$work/changed"
publish r1 "$first" 1
publish r2 "$second" 2
rm -rf "$work/release-1" "$work/release-2" "$work/changed"

start_release_host "$work/host" "$loopback_pki" --keep-alive
base="https://localhost:$release_host_port/downloads"

install() {  # TARGET RELEASE FORM [CPUS]
  local pin=()
  if [ $# -gt 3 ]; then pin=(taskset -c "$4"); fi
  "${pin[@]}" "$updater" --manifest-url "$base/$2-$3.json" --install-dir "$work/$1/Vantorix" \
    --state-dir "$work/$1-state" --no-launch
}

start_afresh() { rm -rf "$work"/games-* "$work"/games-*-state; }
# An installation never changes a file in place, so each patch starts from hard links of one
# installed release 1.
from_release_1() {
  start_afresh
  for form in c z; do
    cp -al "$work/pristine-$form" "$work/games-$form"
    cp -a "$work/pristine-$form-state" "$work/games-$form-state"
  done
}

# Release NAME in each form, on all cores and on two, each run after PREPARE.
compare_forms() {  # PREPARE NAME LABEL TARGET
  local name=$2 label=$3 target=$4 c_all z_all c_two z_two
  eval "chunks_all() { install games-c $name chunks; }; zip_all() { install games-z $name zip; }"
  eval "chunks_two() { install games-c $name chunks $two_cores; }; zip_two() { install games-z $name zip $two_cores; }"
  read -r c_all z_all c_two z_two < <(interleaved_medians "$1" chunks_all zip_all chunks_two zip_two)
  echo "$label: from chunks ${c_all} s, from the ZIP package ${z_all} s; on 2 cores ${c_two} s and ${z_two} s (medians)"
  zip_seconds=$z_all
  report "$label from chunks / from ZIP, $(nproc) cores" "$(ratio "$c_all" "$z_all")" x at-most "$target"
  report "$label from chunks / from ZIP, 2 cores" "$(ratio "$c_two" "$z_two")" x at-most "$target"
}
compare_forms start_afresh r1 "first installation" 1.0
start_afresh
install pristine-c r1 chunks >/dev/null
install pristine-z r1 zip >/dev/null
compare_forms from_release_1 r2 "patch from release 1 to 2" 0.25

# What bounds the patch: the installation digests the whole tree three times in series (the
# check's digest of the installed tree, the staged tree's, the installed tree's after the
# swap), each one SHA-256 stream over every byte of the game, which no thread can share.
from_release_1
start=$(date +%s%N)
VANTORIX_PHASE_TIMES=1 install games-c r2 chunks >/dev/null 2>"$work/phases"
end=$(date +%s%N)
echo "phases of one patch from chunks:"
python3 "$root/bench/install_phases.py" "$work/phases" "$(ratio $((end - start)) 1000000000)" | grep -v '^share '
digest_release_2() { "$release" tree-digest "$work/games-c/Vantorix"; }
read -r digest_seconds < <(interleaved_medians true digest_release_2)
three_digests=$(awk -v d="$digest_seconds" 'BEGIN { printf "%.3f", 3 * d }')
echo "one tree digest of release 2: $digest_seconds s; three in series: $three_digests s (medians)"
report "three tree digests in series / the ZIP patch, $(nproc) cores (the patch's floor)" \
  "$(ratio "$three_digests" "$zip_seconds")" x at-most 0.25

start_afresh
report "first installation from chunks, peak memory" \
  "$(peak_kib "$updater" --manifest-url "$base/r1-chunks.json" --install-dir "$work/games-c/Vantorix" \
    --state-dir "$work/games-c-state" --no-launch)" KiB at-most 131072
from_release_1
report "patch from chunks, peak memory" \
  "$(peak_kib "$updater" --manifest-url "$base/r2-chunks.json" --install-dir "$work/games-c/Vantorix" \
    --state-dir "$work/games-c-state" --no-launch)" KiB at-most 131072
start_afresh
rm -rf "$work"/pristine-*

# 8 GiB of random bytes in 128 files: the tree is cut into the store and removed before the
# installation, which then holds the store and the new tree on the disk.
big_gib=8
if [ "$(free_gib)" -lt $((2 * big_gib + 4)) ]; then
  echo "8 GiB game: skipped: $(free_gib) GiB free below $work, $((2 * big_gib + 4)) GiB needed"
  finish_section
fi
big="$work/big/Vantorix"
mkdir -p "$big/data"
printf '#!/bin/sh\n' >"$big/vantorix.exe"
for i in $(seq -w 0 127); do head -c $((big_gib << 23)) /dev/urandom >"$big/data/part-$i.bin"; done
tree_bytes=$(du -s --apparent-size -B1 "$big" | cut -f1)
"$release" chunk "$big" --store "$host/chunks" --out "$host/big.vtxindex" --executable vantorix.exe >/dev/null
"$release" make-manifest --release bench-big --sequence 3 --updater-version 0.6.0 --out "$host/big-chunks.json" \
  --chunked "$host/big.vtxindex" --chunk-store chunks/ --updater "$signed_updater" >/dev/null
"$release" sign --key "$root/tests/fixtures/test-updater-private.key" "$host/big-chunks.json"
rm -rf "$work/big"
# What the installation itself holds on the disk (staging, tree, state), sampled while it runs.
held() {
  { du -s -B1 "$work/games-big" "$work/games-big-state" 2>/dev/null || true; } | awk '{ total += $1 } END { printf "%.0f\n", total }'
}
(
  peak=0
  while [ ! -e "$work/big-done" ]; do
    now=$(held)
    if [ "$now" -gt "$peak" ]; then peak=$now; fi
    echo "$peak" >"$work/big-peak"
    sleep 0.2
  done
) &
sampler=$!
big_memory=$(peak_kib "$updater" --manifest-url "$base/big-chunks.json" --install-dir "$work/games-big/Vantorix" \
  --state-dir "$work/games-big-state" --no-launch)
touch "$work/big-done"
wait "$sampler"
peak_disk=$(cat "$work/big-peak")
echo "8 GiB game: $tree_bytes bytes installed from chunks; the installation held at most $peak_disk bytes on the disk"
report "8 GiB installation from chunks, peak memory" "$big_memory" KiB at-most 131072
report "8 GiB installation from chunks, peak disk / new tree" "$(ratio "$peak_disk" "$tree_bytes")" x at-most 1.01

finish_section
