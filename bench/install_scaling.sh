#!/usr/bin/env bash
# How the installation scales with the number of entries, on a disk-backed file system:
# - the time of installing 256 MiB as 10,000 files against the same bytes as 1,000 files
#   (interleaved medians; the parallel writers and the hash taken while writing must not
#   stop at some entry count), beside the same two trees written by the floor writer
#   (bench-floor-writer: the least this file system takes to create, write and flush them),
#   whose own ratio shows how much of ours the file system alone sets;
# - the peak memory of installing packages of 10,000, 100,000, 300,000 and 1,000,000 small
#   entries with paths of 40 to 80 bytes, beside what libzip alone takes to open the same
#   package (a bare zip_open, bench-zip-open).
# The largest packages need about 1.5 GiB and 1.1 million free inodes; a size that does not
# fit is skipped with a line that says so.
set -euo pipefail
source "$VANTORIX_BENCH_LIB"
root=$(cd "$(dirname "$VANTORIX_BENCH_LIB")/.." && pwd)
work="$VANTORIX_BENCH_WORK"
if [ "$(stat -f -c %T "$work")" = tmpfs ]; then
  echo "bench/install_scaling.sh: $work is on tmpfs; the installations must be measured on a disk" >&2
  exit 1
fi

build_loopback_copy
updater="$loopback_build/vantorix-updater"
release="$loopback_build/vantorix-release"
cmake --build "$VANTORIX_BENCH_BUILD" --target bench-zip-open bench-floor-writer >/dev/null
zip_open="$VANTORIX_BENCH_BUILD/bench/bench-zip-open"
floor_writer="$VANTORIX_BENCH_BUILD/bench/bench-floor-writer"
# As many lanes as the fastest floor measured on this disk, whatever the cores allowed.
floor_lanes=8

sign_manifest() {  # NAME
  local downloads="$work/host/$1"
  "$release" make-manifest --release "bench-$1" --sequence 1 --out "$downloads/latest.json" \
    --package "$downloads/game-windows-x64.zip" >/dev/null
  "$release" sign --key "$root/tests/fixtures/test-updater-private.key" "$downloads/latest.json"
}

# A game tree of COUNT files sharing 256 MiB of random data, packaged by the release tool.
publish_tree() {  # NAME COUNT
  local tree="$work/source-$1/Vantorix"
  mkdir -p "$tree" "$work/host/$1"
  printf '#!/bin/sh\n' >"$tree/vantorix.exe"
  chmod 0755 "$tree/vantorix.exe"
  python3 - "$tree" "$2" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
size = (256 << 20) // count
for i in range(count):
    directory = os.path.join(root, "data", f"pack-{i // 100:03d}")
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, f"asset-{i:05d}.bin"), "wb") as out:
        out.write(os.urandom(size))
PY
  "$release" package "$tree" --out "$work/host/$1/game-windows-x64.zip"
  rm -rf "$work/source-$1"
  sign_manifest "$1"
}

# A package of COUNT entries of a few bytes each, stored, with paths of 40 to 80 bytes,
# written straight as a ZIP: a tree of a million files would only slow the set-up.
publish_entries() {  # NAME COUNT
  mkdir -p "$work/host/$1"
  python3 - "$work/host/$1/game-windows-x64.zip" "$2" <<'PY'
import sys, zipfile
out, count = sys.argv[1], int(sys.argv[2])
with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as archive:
    executable = zipfile.ZipInfo("Vantorix/vantorix.exe")
    executable.external_attr = 0o100755 << 16
    archive.writestr(executable, "#!/bin/sh\n")
    for i in range(count - 1):
        prefix = f"Vantorix/data/pack-{i // 1000:04d}/asset-{i:07d}"
        name = prefix + "-" + "x" * (i * 7919 % 39) + ".bin"  # 42 to 80 bytes
        archive.writestr(name, str(i))
PY
  sign_manifest "$1"
}

start_afresh() { rm -rf "$work/games" "$work/state" "$work/floor"; }
install_game() {  # NAME
  "$updater" --manifest-url "https://localhost:$release_host_port/$1/latest.json" --install-dir "$work/games/Vantorix" \
    --state-dir "$work/state" --no-launch
}

publish_tree thousand 1000
publish_tree ten-thousand 10000
start_release_host "$work/host" "$loopback_pki"

install_thousand() { install_game thousand; }
install_ten_thousand() { install_game ten-thousand; }
floor_thousand() { "$floor_writer" "$work/floor" 1000 $((256 << 20)) "$floor_lanes"; }
floor_ten_thousand() { "$floor_writer" "$work/floor" 10000 $((256 << 20)) "$floor_lanes"; }
read -r thousand ten_thousand floor_1k floor_10k < <(interleaved_medians start_afresh install_thousand \
  install_ten_thousand floor_thousand floor_ten_thousand)
echo "256 MiB: installation as 1,000 files ${thousand} s, as 10,000 files ${ten_thousand} s (medians)"
echo "256 MiB: floor writer as 1,000 files ${floor_1k} s, as 10,000 files ${floor_10k} s (medians, $floor_lanes lanes)"
report "installation time at 10,000 files / at 1,000 files, 256 MiB" "$(ratio "$ten_thousand" "$thousand")" x \
  at-most 1.15
echo "floor writer time at 10,000 files / at 1,000 files, 256 MiB: $(ratio "$floor_10k" "$floor_1k") x"
awk -v a="$thousand" -v b="$ten_thousand" -v c="$floor_1k" -v d="$floor_10k" 'BEGIN {
  printf "extra time for 9,000 more files: installation %.3f s, floor writer %.3f s, installation beyond the floor %.3f s\n",
    b - a, d - c, (b - a) - (d - c) }'
rm -rf "$work/host/thousand" "$work/host/ten-thousand"
start_afresh

for count in 10000 100000 300000 1000000; do
  free_kib=$(df -k --output=avail "$work" | tail -n 1)
  free_inodes=$(df --output=iavail "$work" | tail -n 1)
  if [ "$free_kib" -lt $((count * 3 / 2)) ] || [ "$free_inodes" -lt $((count * 11 / 10)) ]; then
    echo "skipped: $count entries need $((count * 3 / 2)) KiB and $((count * 11 / 10)) inodes free here"
    continue
  fi
  publish_entries "entries-$count" "$count"
  library=$(peak_kib "$zip_open" "$work/host/entries-$count/game-windows-x64.zip")
  ours=$(peak_kib "$updater" --manifest-url "https://localhost:$release_host_port/entries-$count/latest.json" \
    --install-dir "$work/games/Vantorix" --state-dir "$work/state" --no-launch)
  echo "$count entries: installation peak memory $ours KiB, bare zip_open $library KiB"
  if [ "$count" -eq 100000 ]; then report "installation peak memory, 100,000 entries" "$ours" KiB at-most 65536; fi
  if [ "$count" -ge 300000 ]; then
    report "installation peak memory / bare zip_open peak memory, $count entries" "$(ratio "$ours" "$library")" x \
      at-most 1.5
  fi
  rm -rf "$work/host/entries-$count"
  start_afresh
done

finish_section
