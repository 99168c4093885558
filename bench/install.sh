#!/usr/bin/env bash
# Whole console installations from the loopback HTTPS release host of a 1 GiB package of
# 2,000 files and of one of 100,000 files, each against the standard tools doing the same
# work (curl -o + openssl dgst + bsdtar -xf, which checks the CRCs, and the same with unzip,
# each followed by sync -f, as the installation makes its tree durable before the swap), on
# a disk-backed file system, run in alternation and compared by their medians; the 2,000-file
# installation against this machine's floor for it; the phases of one installation of each;
# the up-to-date check of the installed tree against a plain tree digest of it; and the
# installation's peak memory for a 64 MiB, a 1 GiB and a 100,000-file package, which must
# not grow with the package.
set -euo pipefail
source "$VANTORIX_BENCH_LIB"
root=$(cd "$(dirname "$VANTORIX_BENCH_LIB")/.." && pwd)
work="$VANTORIX_BENCH_WORK"
# On tmpfs the flushes cost nothing and the comparison would say nothing about a player's disk.
if [ "$(stat -f -c %T "$work")" = tmpfs ]; then
  echo "bench/install.sh: $work is on tmpfs; the installations must be measured on a disk" >&2
  exit 1
fi
echo "installing into $work ($(stat -f -c %T "$work"))"

build_loopback_copy
pki=$loopback_pki
updater="$loopback_build/vantorix-updater"
release="$loopback_build/vantorix-release"

# A game tree of `count` files of `size` bytes of random data, packaged and published.
publish() {  # NAME COUNT SIZE
  local tree="$work/source-$1/Vantorix" downloads="$work/host/$1"
  mkdir -p "$tree" "$downloads"
  printf '#!/bin/sh\n' >"$tree/vantorix.exe"
  chmod 0755 "$tree/vantorix.exe"
  python3 - "$tree" "$2" "$3" <<'PY'
import os, sys
root, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(count):
    directory = os.path.join(root, "data", f"pack-{i // 100:02d}")
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, f"asset-{i:04d}.bin"), "wb") as out:
        out.write(os.urandom(size))
PY
  "$release" package "$tree" --out "$downloads/game-windows-x64.zip"
  "$release" make-manifest --release "bench-$1" --sequence 1 --out "$downloads/latest.json" \
    --package "$downloads/game-windows-x64.zip" >/dev/null
  "$release" sign --key "$root/tests/fixtures/test-updater-private.key" "$downloads/latest.json"
  rm -rf "$work/source-$1"
}
publish large 2000 $(((1 << 30) / 2000))
publish many 100000 $(((1 << 30) / 100000))
publish small 2000 $(((64 << 20) / 2000))

start_release_host "$work/host" "$pki"
port=$release_host_port
base="https://localhost:$port"

install_game() {  # NAME [OPTIONS]: the updater's console mode into an isolated target
  local name=$1
  shift
  "$updater" --manifest-url "$base/$name/latest.json" --install-dir "$work/games/Vantorix" \
    --state-dir "$work/state" --no-launch "$@"
}
fetch_and_digest() {  # NAME
  curl -s --cacert "$pki/ca.pem" -o "$work/pkg.zip" "$base/$1/game-windows-x64.zip" && openssl dgst -sha256 "$work/pkg.zip"
}
# Every run starts from nothing; removing the previous run's files is not timed.
start_afresh() { rm -rf "$work/games" "$work/state" "$work/pkg.zip" "$work/unpacked"; }

# The phases of one fresh installation as the updater reports them, and how much of the
# run's wall time they account for.
print_phases() {  # NAME LABEL
  local start end share
  start_afresh
  start=$(date +%s%N)
  VANTORIX_PHASE_TIMES=1 install_game "$1" >/dev/null 2>"$work/phases"
  end=$(date +%s%N)
  echo "phases of one installation, $2:"
  python3 "$root/bench/install_phases.py" "$work/phases" "$(ratio $((end - start)) 1000000000)" >"$work/phase-table"
  grep -v '^share ' "$work/phase-table"
  share=$(sed -n 's/^share //p' "$work/phase-table")
  report "sum of the reported phases / wall time, $2" "$share" x at-least 0.9
}

# The package the three sides below install; set by compare_installations.
current=""
ours() { install_game "$current"; }
with_bsdtar() {
  fetch_and_digest "$current" && mkdir "$work/unpacked" && bsdtar -xf "$work/pkg.zip" -C "$work/unpacked" &&
    sync -f "$work/unpacked"
}
with_unzip() { fetch_and_digest "$current" && unzip -q "$work/pkg.zip" -d "$work/unpacked" && sync -f "$work/unpacked"; }

compare_installations() {  # NAME LABEL TARGET: the target for the ratio to the bsdtar pipeline
  local label=$2 target=$3 ours_seconds bsdtar_seconds unzip_seconds
  current=$1
  read -r ours_seconds bsdtar_seconds unzip_seconds < <(interleaved_medians start_afresh ours with_bsdtar with_unzip)
  echo "$label: installation ${ours_seconds} s, curl -o + openssl dgst + bsdtar -xf + sync -f ${bsdtar_seconds} s," \
    "with unzip ${unzip_seconds} s (medians)"
  report "installation time / (curl + openssl dgst + bsdtar + sync -f) time, $label" \
    "$(ratio "$ours_seconds" "$bsdtar_seconds")" x at-most "$target"
  report "installation time / (curl + openssl dgst + unzip + sync -f) time, $label" \
    "$(ratio "$ours_seconds" "$unzip_seconds")" x at-most 1.6
  print_phases "$current" "$label"
}
compare_installations large "1 GiB, 2,000 files" 0.65

# The least an installation of the package can take on this machine: its download over the
# loopback host with the hash of the downloaded bytes overlapped (the longer of the two),
# then writing the same number of bytes into the page cache and flushing them with the same
# sync -f the other pipelines end with (the installation flushes its tree before the swap),
# then hashing them once more (the installed tree's digest). Each part is timed alone, in
# alternation with the installation.
floor_download() { curl -s --cacert "$pki/ca.pem" -o /dev/null "$base/$current/game-windows-x64.zip"; }
floor_hash() { openssl dgst -sha256 "$work/floor-package.zip"; }
floor_write() {
  dd if=/dev/zero of="$work/floor-written" bs=1M count="$floor_bytes" iflag=count_bytes status=none &&
    sync -f "$work"
}
start_floor_run() { start_afresh && rm -f "$work/floor-written"; }
compare_with_floor() {  # NAME LABEL TARGET
  local label=$2 target=$3 ours_seconds download_seconds hash_seconds write_seconds floor_seconds
  current=$1
  cp "$work/host/$current/game-windows-x64.zip" "$work/floor-package.zip"
  floor_bytes=$(stat -c %s "$work/floor-package.zip")
  read -r ours_seconds download_seconds hash_seconds write_seconds < <(interleaved_medians start_floor_run ours \
    floor_download floor_hash floor_write)
  floor_seconds=$(awk -v d="$download_seconds" -v h="$hash_seconds" -v w="$write_seconds" \
    'BEGIN { printf "%.3f", (d > h ? d : h) + w + h }')
  echo "$label: installation ${ours_seconds} s; floor ${floor_seconds} s = download ${download_seconds} s" \
    "overlapped with SHA-256 ${hash_seconds} s, + page-cache write and sync -f ${write_seconds} s + SHA-256 again" \
    "(medians)"
  report "installation time / floor time, $label" "$(ratio "$ours_seconds" "$floor_seconds")" x at-most "$target"
  rm -f "$work/floor-package.zip" "$work/floor-written"
}
compare_with_floor large "1 GiB, 2,000 files" 1.1
compare_installations many "1 GiB, 100,000 files" 0.5

start_afresh
install_game large >/dev/null
up_to_date_check() { install_game large; }
installed_digest() { "$release" tree-digest "$work/games/Vantorix"; }
read -r check digest < <(interleaved_medians : up_to_date_check installed_digest)
echo "up-to-date check ${check} s, tree-digest of the installed tree ${digest} s (medians)"
report "up-to-date check time / tree-digest time, 1 GiB installed" "$(ratio "$check" "$digest")" x at-most 1.1

for name in small large many; do
  start_afresh
  peak=$(peak_kib "$updater" --manifest-url "$base/$name/latest.json" --install-dir "$work/games/Vantorix" \
    --state-dir "$work/state" --no-launch)
  report "installation peak memory, $name package" "$peak" KiB at-most 65536
done

finish_section
