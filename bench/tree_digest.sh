#!/usr/bin/env bash
# The tree digest against openssl over the same bytes: a few large files, where hashing
# dominates, and many small files, where the walk and the per-file cost dominate. The two
# sides run in alternation and the medians are compared.
set -euo pipefail
source "$VANTORIX_BENCH_LIB"
release="$VANTORIX_BENCH_BUILD/vantorix-release"
work="$VANTORIX_BENCH_WORK"

# 64 files of 32 MiB (2 GiB) against one file of the same bytes.
large="$work/large"
mkdir -p "$large/tree"
for ((i = 0; i < 64; i++)); do
  head -c $((32 << 20)) /dev/urandom >"$large/tree/part-$(printf %02d "$i").bin"
done
cat "$large"/tree/part-*.bin >"$large/joined.bin"

ours_large() { "$release" tree-digest "$large/tree"; }
openssl_joined() { openssl dgst -sha256 "$large/joined.bin"; }
read -r ours theirs < <(interleaved_medians : ours_large openssl_joined)
echo "2 GiB in 64 files: tree-digest ${ours} s, openssl dgst ${theirs} s (medians)"
report "tree-digest throughput / openssl dgst throughput, 64 x 32 MiB" "$(ratio "$theirs" "$ours")" x at-least 1.0
report "tree-digest peak memory, 64 x 32 MiB" "$(peak_kib "$release" tree-digest "$large/tree")" KiB at-most 65536
rm -rf "$large"

# 100,000 files of 4 KiB in 1,000 directories against find | sort | xargs cat | openssl.
small="$work/small"
python3 - "$small" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(1000):
    directory = os.path.join(root, f"dir-{d:04d}")
    os.makedirs(directory)
    for f in range(100):
        with open(os.path.join(directory, f"file-{f:03d}.dat"), "wb") as out:
            out.write(os.urandom(4096))
PY
ours_small() { "$release" tree-digest "$small"; }
pipeline() { find "$small" -type f | sort | xargs cat | openssl dgst -sha256; }

read -r ours theirs < <(interleaved_medians : ours_small pipeline)
echo "100,000 files of 4 KiB: tree-digest ${ours} s, find | sort | xargs cat | openssl ${theirs} s (medians)"
report "tree-digest speed-up over find|sort|xargs cat|openssl, 100k x 4 KiB" "$(ratio "$theirs" "$ours")" x at-least 3.0
report "tree-digest peak memory, 100k x 4 KiB" "$(peak_kib "$release" tree-digest "$small")" KiB at-most 65536

finish_section
