#!/usr/bin/env bash
# The up-to-date check of an installed tree of 100,000 files of 4 KiB on two cores (taskset,
# all three sides pinned alike): the updater's run that finds the game current, against a
# reference walker that does the least such a digest can (bench-reference-walker: lstat,
# open, read, SHA-256, close, on two threads), and beside openssl dgst -sha256 of one file
# of the same bytes. The two cores are 0 and 1, or those VANTORIX_BENCH_CPUS names ("2,3");
# the same comparison then runs on every core the bench may use.
set -euo pipefail
source "$VANTORIX_BENCH_LIB"
root=$(cd "$(dirname "$VANTORIX_BENCH_LIB")/.." && pwd)
work="$VANTORIX_BENCH_WORK"
cpus=${VANTORIX_BENCH_CPUS:-0,1}

build_loopback_copy
updater="$loopback_build/vantorix-updater"
release="$loopback_build/vantorix-release"
cmake --build "$VANTORIX_BENCH_BUILD" --target bench-reference-walker >/dev/null
walker="$VANTORIX_BENCH_BUILD/bench/bench-reference-walker"

tree="$work/source/Vantorix"
mkdir -p "$tree" "$work/host/game"
printf '#!/bin/sh\n' >"$tree/vantorix.exe"
chmod 0755 "$tree/vantorix.exe"
python3 - "$tree" <<'PY'
import os, sys
for i in range(100000):
    directory = os.path.join(sys.argv[1], "data", f"pack-{i // 100:04d}")
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, f"asset-{i:05d}.bin"), "wb") as out:
        out.write(os.urandom(4096))
PY
find "$tree/data" -type f -print0 | xargs -0 cat >"$work/one-file.bin"
"$release" package "$tree" --out "$work/host/game/game-windows-x64.zip"
rm -rf "$work/source"
"$release" make-manifest --release bench --sequence 1 --out "$work/host/game/latest.json" \
  --package "$work/host/game/game-windows-x64.zip" >/dev/null
"$release" sign --key "$root/tests/fixtures/test-updater-private.key" "$work/host/game/latest.json"
start_release_host "$work/host" "$loopback_pki"

check() {
  taskset -c "$cpus" "$updater" --manifest-url "https://localhost:$release_host_port/game/latest.json" \
    --install-dir "$work/games/Vantorix" --state-dir "$work/state" --no-launch
}
check >/dev/null
reference() { taskset -c "$cpus" "$walker" "$work/games/Vantorix"; }
one_file() { taskset -c "$cpus" openssl dgst -sha256 "$work/one-file.bin"; }
read -r ours walked single < <(interleaved_medians : check reference one_file)
echo "100,000 x 4 KiB, 2 cores: up-to-date check ${ours} s, reference walker ${walked} s," \
  "openssl dgst -sha256 of one file ${single} s (medians)"
echo "reference walker / openssl dgst of one file: $(ratio "$walked" "$single") x"
report "up-to-date check time / reference walker time, 100,000 x 4 KiB, 2 cores" "$(ratio "$ours" "$walked")" x \
  at-most 1.1

# The same on the whole machine, for the figure beside it; the target is the 2-core one.
cpus=$(taskset -pc $$ | sed 's/.*: //')
read -r ours walked single < <(interleaved_medians : check reference one_file)
echo "100,000 x 4 KiB, whole machine (cores $cpus): up-to-date check ${ours} s, reference walker ${walked} s," \
  "openssl dgst -sha256 of one file ${single} s (medians); check / reference walker $(ratio "$ours" "$walked") x"

finish_section
