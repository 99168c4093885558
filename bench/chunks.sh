#!/usr/bin/env bash
# Chunked releases of a 1.5 GiB game of 2,000 files, half random bytes and half text-like
# (bench/chunks_game.py), whose next release replaces 5% of the files and inserts 1 MiB into
# the middle of a 256 MiB archive. For each candidate chunk size (a 256 KiB and a 1 MiB
# average), on the whole machine and on two cores:
# - the speed of `vantorix-release chunk` on the first release into an empty store, beside
#   `tar -c | zstd -3` of the same tree with as many threads (medians of interleaved runs);
# - the patch: the compressed bytes of the chunks the next release adds to the store plus
#   its index, against the zstd -3 size of the changed content (each replaced file and the
#   inserted mebibyte compressed on its own) plus the index, and against the ZIP package
#   that an update without chunks downloads whole;
# - the peak memory of one run.
# Needs about 7 GiB of free disk below the work directory; skips with a message otherwise.
set -euo pipefail
source "$VANTORIX_BENCH_LIB"
root=$(cd "$(dirname "$VANTORIX_BENCH_LIB")/.." && pwd)
work="$VANTORIX_BENCH_WORK"
release="$VANTORIX_BENCH_BUILD/vantorix-release"

needed_gib=7
free_kib=$(df --output=avail -k "$work" | tail -n 1)
if [ "$free_kib" -lt $((needed_gib << 20)) ]; then
  echo "bench/chunks.sh: skipped: $((free_kib >> 20)) GiB free below $work, $needed_gib GiB needed"
  exit 0
fi

# The two releases; the second links the first's unchanged files.
first="$work/release-1/Vantorix"
second="$work/release-2/Vantorix"
changed="$work/changed"
mkdir -p "$first" "$second" "$changed"
start=$SECONDS
python3 "$root/bench/chunks_game.py" first "$first"
python3 "$root/bench/chunks_game.py" next "$first" "$second" "$changed"
echo "game: $(find "$first" -type f | wc -l) files, $(du -s --apparent-size -B1M "$first" | cut -f1) MiB;" \
  "release 2 brings $(du -s --apparent-size -B1K "$changed" | cut -f1) KiB of new content (made in $((SECONDS - start)) s)"

# The candidate chunk sizes, by name.
candidates=(256k 1m)
size_options() {  # NAME
  case $1 in
    256k) echo "--min 65536 --average 262144 --max 1048576" ;;
    1m) echo "--min 262144 --average 1048576 --max 4194304" ;;
  esac
}
all_cores=$(nproc)

# Prints the command's report. The first word may be "two", for a run on two cores.
chunk_release() {  # [two] TREE STORE INDEX NAME
  local pin=() jobs=$all_cores
  if [ "$1" = two ]; then pin=(taskset -c 0,1); jobs=2; shift; fi
  # shellcheck disable=SC2046 # the options are words
  "${pin[@]}" "$release" chunk "$1" --store "$2" --out "$3" --executable vantorix.exe $(size_options "$4") \
    --jobs "$jobs"
}
field() { awk -v key="$1" '$1 == key { print $2 }'; }

# Speed: the first release into an empty store, every candidate on all cores and on two.
clear_stores() { rm -rf "$work/stores"; mkdir -p "$work/stores"; }
cut_256k_all() { chunk_release "$first" "$work/stores/256k" "$work/stores/256k.vtxindex" 256k; }
cut_1m_all() { chunk_release "$first" "$work/stores/1m" "$work/stores/1m.vtxindex" 1m; }
cut_256k_two() { chunk_release two "$first" "$work/stores/256k" "$work/stores/256k.vtxindex" 256k; }
cut_1m_two() { chunk_release two "$first" "$work/stores/1m" "$work/stores/1m.vtxindex" 1m; }
zstd_all() { tar -cf - -C "$first" . | zstd -3 -q -T"$all_cores" >/dev/null; }
zstd_two() { tar -cf - -C "$first" . | taskset -c 0,1 zstd -3 -q -T2 >/dev/null; }
read -r t256_all t1m_all z_all t256_two t1m_two z_two < <(
  interleaved_medians clear_stores cut_256k_all cut_1m_all zstd_all cut_256k_two cut_1m_two zstd_two)
mib=$(du -s --apparent-size -B1M "$first" | cut -f1)
speed() { awk -v m="$mib" -v s="$1" 'BEGIN { printf "%.0f", m / s }'; }
print_speed() {  # LABEL T256 T1M TZSTD
  echo "chunking the first release, $1: 256 KiB average $2 s ($(speed "$2") MiB/s)," \
    "1 MiB average $3 s ($(speed "$3") MiB/s), tar -c | zstd -3 $4 s ($(speed "$4") MiB/s) (medians)"
  echo "  time / tar-zstd time: 256 KiB $(ratio "$2" "$4") x, 1 MiB $(ratio "$3" "$4") x"
}
print_speed "$all_cores cores" "$t256_all" "$t1m_all" "$z_all"
print_speed "2 cores" "$t256_two" "$t1m_two" "$z_two"

# The patch: release 2 into the store that holds release 1.
zstd_changed=0
for file in "$changed"/*; do zstd_changed=$((zstd_changed + $(zstd -3 -q -c "$file" | wc -c))); done
"$release" package "$second" --out "$work/release-2.zip"
zip_size=$(stat -c %s "$work/release-2.zip")
rm "$work/release-2.zip"
echo "zstd -3 of the changed content: $zstd_changed bytes; the ZIP package of release 2: $zip_size bytes"
for name in "${candidates[@]}"; do
  clear_stores
  store="$work/stores/$name"
  # shellcheck disable=SC2046
  peak=$(peak_kib "$release" chunk "$first" --store "$store" --out "$work/stores/1.vtxindex" \
    --executable vantorix.exe $(size_options "$name"))
  patch_report=$(chunk_release "$second" "$store" "$work/stores/2.vtxindex" "$name")
  new_bytes=$(field new_chunk_bytes <<<"$patch_report")
  index_size=$(field index_size <<<"$patch_report")
  transferred=$((new_bytes + index_size))
  echo "$name average: release 2 adds $(field new_chunks <<<"$patch_report") of $(field chunks <<<"$patch_report")" \
    "chunks, $new_bytes bytes, and an index of $index_size bytes; chunking peak memory $peak KiB"
  report "patch bytes / (zstd of changed content + index), $name average" \
    "$(ratio "$transferred" $((zstd_changed + index_size)))" x at-most 1.15
  report "patch bytes / ZIP package bytes, $name average" "$(ratio "$transferred" "$zip_size")" x at-most 0.25
done

finish_section
