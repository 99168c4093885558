#!/usr/bin/env bash
# A whole console installation of a 1 GiB package of 2,000 files from the loopback HTTPS
# release host, against curl -o + openssl dgst + unzip of the same package; the up-to-date
# check of the installed tree against a plain tree digest of it; and the installation's peak
# memory for a 64 MiB and a 1 GiB package, which must not grow with the package.
set -euo pipefail
source "$VANTORIX_BENCH_LIB"
root=$(cd "$(dirname "$VANTORIX_BENCH_LIB")/.." && pwd)
work="$VANTORIX_BENCH_WORK"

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
standard_tools() {
  curl -s --cacert "$pki/ca.pem" -o "$work/pkg.zip" "$base/large/game-windows-x64.zip" &&
    openssl dgst -sha256 "$work/pkg.zip" && unzip -q "$work/pkg.zip" -d "$work/unzipped"
}

# Each round starts from nothing; removing the previous round's files is not timed.
best_fresh_seconds() {  # COMMAND...
  local best="" start end
  for ((round = 0; round <= bench_rounds; round++)); do
    rm -rf "$work/games" "$work/state" "$work/pkg.zip" "$work/unzipped"
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    # Round 0 only warms the page cache.
    if [ "$round" -gt 0 ] && { [ -z "$best" ] || [ $((end - start)) -lt "$best" ]; }; then best=$((end - start)); fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.3f", ns / 1e9 }'
}

ours=$(best_fresh_seconds install_game large)
theirs=$(best_fresh_seconds standard_tools)
echo "1 GiB, 2,000 files: installation ${ours} s, curl -o + openssl dgst + unzip ${theirs} s"
report "installation time / (curl + openssl dgst + unzip) time, 1 GiB" "$(ratio "$ours" "$theirs")" x at-most 1.6

rm -rf "$work/games" "$work/state"
install_game large >/dev/null
check=$(best_seconds install_game large)
digest=$(best_seconds "$release" tree-digest "$work/games/Vantorix")
echo "up-to-date check ${check} s, tree-digest of the installed tree ${digest} s"
report "up-to-date check time / tree-digest time, 1 GiB installed" "$(ratio "$check" "$digest")" x at-most 1.1

for name in small large; do
  rm -rf "$work/games" "$work/state"
  peak=$(peak_kib "$updater" --manifest-url "$base/$name/latest.json" --install-dir "$work/games/Vantorix" \
    --state-dir "$work/state" --no-launch)
  report "installation peak memory, $name package" "$peak" KiB at-most 65536
done

finish_section
