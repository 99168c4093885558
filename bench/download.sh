#!/usr/bin/env bash
# The package download (the release tool's download command, which runs the updater's own
# download and checks) against curl -o followed by openssl dgst, both fetching the same
# 1 GiB package from the loopback HTTPS release host; and its peak memory for a 64 MiB and
# a 1 GiB package, which must not grow with the package.
set -euo pipefail
source "$VANTORIX_BENCH_LIB"
work="$VANTORIX_BENCH_WORK"

build_loopback_copy
pki=$loopback_pki
release="$loopback_build/vantorix-release"

mkdir -p "$work/root/downloads"
head -c $((1 << 30)) /dev/urandom >"$work/root/downloads/game-1g.zip"
head -c $((64 << 20)) /dev/urandom >"$work/root/downloads/game-64m.zip"

start_release_host "$work/root" "$pki"
port=$release_host_port

package_url() { echo "https://localhost:$port/downloads/$1"; }
sha_of() { openssl dgst -sha256 -r "$work/root/downloads/$1" | cut -d' ' -f1; }
ours() {  # NAME SIZE SHA256: the download as the updater makes it, size and digest from the manifest
  "$release" download --size "$2" --sha256 "$3" "$(package_url "$1")" "$work/ours.zip"
}
theirs() {  # NAME: the standard tools doing the same transfer and digest
  curl -s --cacert "$pki/ca.pem" -o "$work/theirs.zip" "$(package_url "$1")" && openssl dgst -sha256 "$work/theirs.zip"
}

# Digests of the sources are taken outside the timed commands.
large=(game-1g.zip $((1 << 30)) "$(sha_of game-1g.zip)")
small=(game-64m.zip $((64 << 20)) "$(sha_of game-64m.zip)")

ours_large() { ours "${large[@]}"; }
theirs_large() { theirs "${large[0]}"; }
read -r ours_seconds theirs_seconds < <(interleaved_medians : ours_large theirs_large)
echo "1 GiB over loopback HTTPS: download ${ours_seconds} s, curl -o + openssl dgst ${theirs_seconds} s (medians)"
report "download time / (curl -o + openssl dgst) time, 1 GiB" "$(ratio "$ours_seconds" "$theirs_seconds")" x at-most 1.15
for package in small large; do
  declare -n entry=$package
  peak=$(peak_kib "$release" download --size "${entry[1]}" --sha256 "${entry[2]}" "$(package_url "${entry[0]}")" \
    "$work/ours.zip")
  report "download peak memory, $((entry[1] >> 20)) MiB package" "$peak" KiB at-most 49152
done

finish_section
