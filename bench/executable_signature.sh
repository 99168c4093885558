#!/usr/bin/env bash
# The check of an executable's appended publisher signature (the release tool's
# verify-executable, which runs the updater's own streamed check of the version 2 trailer)
# against openssl dgst -sha256 of the same 64 MiB file: the check is one SHA-256 pass and a
# signature verification. Also its peak memory, which must not grow with the file.
set -euo pipefail
source "$VANTORIX_BENCH_LIB"
work="$VANTORIX_BENCH_WORK"
release="$VANTORIX_BENCH_BUILD/vantorix-release"

"$release" keygen --kind publisher --out-private "$work/publisher.key" --out-public "$work/publisher.pub" >/dev/null
public_key=$(head -n 1 "$work/publisher.pub")
for size in 64 512; do
  # sign-executable takes executables only: the bytes begin as an ELF file does.
  { printf '\177ELF'; head -c $((size << 20)) /dev/urandom; } >"$work/updater-$size.exe"
  "$release" sign-executable --key "$work/publisher.key" "$work/updater-$size.exe"
done

signature_check() { "$release" verify-executable --public-key "$public_key" "$work/updater-64.exe"; }
openssl_sha256() { openssl dgst -sha256 "$work/updater-64.exe"; }
read -r ours_seconds theirs_seconds < <(interleaved_medians : signature_check openssl_sha256)
echo "64 MiB executable: signature check ${ours_seconds} s, openssl dgst -sha256 ${theirs_seconds} s (medians)"
report "signature check time / openssl dgst -sha256 time, 64 MiB" "$(ratio "$ours_seconds" "$theirs_seconds")" x \
  at-most 1.1
for size in 64 512; do
  peak=$(peak_kib "$release" verify-executable --public-key "$public_key" "$work/updater-$size.exe")
  report "signature check peak memory, $size MiB executable" "$peak" KiB at-most 16384
done

finish_section
