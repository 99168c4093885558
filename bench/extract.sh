#!/usr/bin/env bash
# Times package extraction against `unzip` on the same package and reports the ratio (below 1:
# faster than unzip) and the peak memory of both:
#   - a game-like package of SIZE_MIB and one of twice that size (peak memory must not grow
#     with it): one third incompressible data, one third compressible text, one third 2000
#     small files;
#   - a package of 50000 small files in 200 directories, for the cost of each entry.
#
#   bench/extract.sh [SIZE_MIB]        (default 256; needs about 8 x SIZE_MIB of free disk)
#
# Packages are written by `vantorix-release package`. Builds an optimized configuration in
# build/bench (or $VANTORIX_BENCH_BUILD_DIR); scratch data goes below $TMPDIR and is removed
# afterwards. Each figure is the median of three runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTORIX_BENCH_BUILD_DIR:-"$root/build/bench"}
size_mib=${1:-256}
rounds=3

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench-extract-package vantorix-release >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/vantorix-bench-extract-XXXXXX")
trap 'rm -rf "$work"' EXIT

make_game_tree() {  # DIR MIB
  local dir=$1 third=$(($2 / 3))
  mkdir -p "$dir/Game/data" "$dir/Game/text" "$dir/Game/small"
  head -c "$((third << 20))" /dev/urandom >"$dir/Game/data/assets.pak"
  head -c "$((third * 3 << 18))" /dev/urandom | base64 >"$dir/Game/text/strings.txt"
  local per_file=$((third * 1024 / 2000 + 1))
  head -c "$((per_file * 2000 * 768))" /dev/urandom | base64 -w 0 |
    split -b "${per_file}k" -a 4 -d - "$dir/Game/small/part-"
  printf 'MZ' >"$dir/Game/vantorix.exe" && chmod 755 "$dir/Game/vantorix.exe"
}

make_many_files_tree() {  # DIR
  local dir=$1 d f
  for d in $(seq 200); do
    mkdir -p "$dir/Game/d$d"
    for f in $(seq 250); do printf '%*s' "$((f * 7))" "" >"$dir/Game/d$d/f$f.txt"; done
  done
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Prints "SECONDS PEAK_KIB" of one run of the command.
measure() {
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null
  cat "$work/time.txt"
}

bench_package() {  # LABEL MAKER [MAKER_ARGUMENTS...]
  local label=$1 maker=$2 tree="$work/tree" package="$work/package.zip"
  shift 2
  "$maker" "$tree" "$@"
  # package takes only a folder in which the updater finds the game executable.
  printf '#!/bin/sh\n' >"$tree/Game/vantorix.exe"
  "$build/vantorix-release" package "$tree/Game" --out "$package"
  rm -rf "$tree"
  local ours=() theirs=() our_peak=0 their_peak=0
  for _ in $(seq "$rounds"); do
    rm -rf "$work/staging" "$work/unzipped" && mkdir "$work/staging"
    sync
    read -r seconds peak < <(measure "$build/bench/bench-extract-package" "$package" "$work/staging")
    ours+=("$seconds"); our_peak=$((peak > our_peak ? peak : our_peak))
    rm -rf "$work/staging" && sync
    read -r seconds peak < <(measure unzip -q "$package" -d "$work/unzipped")
    theirs+=("$seconds"); their_peak=$((peak > their_peak ? peak : their_peak))
    rm -rf "$work/unzipped"
  done
  local our_time their_time
  our_time=$(printf '%s\n' "${ours[@]}" | median)
  their_time=$(printf '%s\n' "${theirs[@]}" | median)
  printf '%-22s (%4d MiB zipped): extract_package %6.2f s, unzip %6.2f s, ratio %.2f; peak memory %d KiB vs %d KiB\n' \
    "$label" "$(($(stat -c %s "$package") >> 20))" "$our_time" "$their_time" \
    "$(awk -v a="$our_time" -v b="$their_time" 'BEGIN { print a / b }')" "$our_peak" "$their_peak"
  rm -f "$package"
}

bench_package "game $size_mib MiB" make_game_tree "$size_mib"
bench_package "game $((size_mib * 2)) MiB" make_game_tree "$((size_mib * 2))"
bench_package "50000 small files" make_many_files_tree
