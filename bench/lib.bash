# Helpers for the benchmark sections run by scripts/bench; sourced, not run.
# Sections get VANTORIX_BENCH_BUILD (the Release build), VANTORIX_BENCH_WORK (an empty
# directory for their data, removed afterwards) and LC_ALL=C.

bench_rounds=${VANTORIX_BENCH_ROUNDS:-5}
bench_missed=0

# Runs the commands (each one word: a program or function without arguments) in turn,
# round after round, so that a change in the machine's load falls on all of them alike.
# `prepare` runs untimed before every run; the first round only warms the page cache.
# Prints the median wall-clock seconds of each command over bench_rounds rounds.
interleaved_medians() {  # PREPARE COMMAND...
  local prepare=$1 round index start end
  shift
  local commands=("$@") samples=()
  for ((round = 0; round <= bench_rounds; round++)); do
    for index in "${!commands[@]}"; do
      "$prepare"
      start=$(date +%s%N)
      "${commands[index]}" >/dev/null
      end=$(date +%s%N)
      if [ "$round" -gt 0 ]; then samples+=("$index $((end - start))"); fi
    done
  done
  for index in "${!commands[@]}"; do
    printf '%s\n' "${samples[@]}" | awk -v i="$index" '$1 == i { print $2 }' | sort -n |
      awk '{ v[NR] = $1 } END { printf "%.3f ", v[int((NR + 1) / 2)] / 1e9 }'
  done
  echo
}

# Prints the peak resident memory of one run of the command, in KiB.
peak_kib() {
  local report="$VANTORIX_BENCH_WORK/peak-memory"
  /usr/bin/time -f %M -o "$report" "$@" >/dev/null
  cat "$report"
}

# Prints one result line and notes a missed target. Usage:
#   report LABEL VALUE UNIT at-least|at-most TARGET
report() {
  local label=$1 value=$2 unit=$3 bound=$4 target=$5 verdict
  if awk -v v="$value" -v t="$target" -v b="$bound" 'BEGIN { exit !(b == "at-least" ? v >= t : v <= t) }'; then
    verdict="ok"
  else
    verdict="MISSED"
    bench_missed=1
  fi
  printf '%-64s %10s %-4s (%s %s) %s\n' "$label" "$value" "$unit" "${bound/-/ }" "$target" "$verdict"
}

# The benchmark build trusts the system's authorities and the production keys only. The
# loopback release host has a throw-away authority and is signed for with the test keys, so
# the sections that talk to it build a Release copy that trusts those (and the host
# localhost) instead; nothing else differs. Sets loopback_build and loopback_pki. A variant
# with further build settings gets a build directory of its own, named by SUFFIX.
build_loopback_copy() {  # [SUFFIX CMAKE_OPTION...]
  local root
  root=$(cd "$(dirname "$VANTORIX_BENCH_LIB")/.." && pwd)
  loopback_build="$VANTORIX_BENCH_BUILD-loopback${1:-}"
  loopback_pki="$loopback_build/test-pki"
  "$root/tests/harness/make-test-pki" "$loopback_pki"
  cmake -S "$root" -B "$loopback_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTORIX_TEST_BUILD=OFF \
    -DVANTORIX_SANITIZE=OFF -DVANTORIX_RELEASE_HOST=localhost -DVANTORIX_CA_BUNDLE="$loopback_pki/ca.pem" \
    -DVANTORIX_UPDATER_PUBLIC_KEY="$(head -n 1 "$root/tests/fixtures/test-updater-public.key")" \
    -DVANTORIX_PUBLISHER_PUBLIC_KEY="$(head -n 1 "$root/tests/fixtures/test-publisher-public.key")" "${@:2}" >/dev/null
  cmake --build "$loopback_build" --target vantorix-updater vantorix-release >/dev/null
}

# Starts the local HTTPS release host serving ROOT with the localhost certificate of the
# test PKI in PKI_DIR; sets release_host_port. The host ends with the section.
start_release_host() {  # ROOT PKI_DIR [HOST OPTION...]
  local port_file="$VANTORIX_BENCH_WORK/release-host-port"
  python3 "$(dirname "$VANTORIX_BENCH_LIB")/../tests/harness/release_host.py" --root "$1" \
    --cert "$2/localhost.pem" --key "$2/localhost.key" --deadline 3600 "${@:3}" >"$port_file" &
  release_host_pid=$!
  trap 'kill "$release_host_pid" 2>/dev/null || true' EXIT
  # On a loaded machine the host's start alone can take many seconds.
  for _ in $(seq 600); do
    [ -s "$port_file" ] && break
    sleep 0.1
  done
  release_host_port=$(head -n 1 "$port_file")
  [ -n "$release_host_port" ] || { echo "release host did not start" >&2; exit 1; }
}

# Publishes GAME into HOST as the chunked release bench-r1 (sequence 1): its chunks in
# HOST/chunks, its index HOST/r1.vtxindex and its signed manifest HOST/r1.json, whose updater
# entry describes a publisher-signed copy of UPDATER made in WORK.
publish_first_chunked_release() {  # RELEASE_TOOL GAME HOST UPDATER WORK
  local release=$1 game=$2 host=$3 updater=$4 work=$5
  "$release" chunk "$game" --store "$host/chunks" --out "$host/r1.vtxindex" --executable vantorix.exe >/dev/null
  cp "$updater" "$work/signed-updater"
  "$release" sign-executable --key "$root/tests/fixtures/test-publisher-private.key" "$work/signed-updater"
  "$release" make-manifest --release bench-r1 --sequence 1 --updater-version 0.6.0 --out "$host/r1.json" \
    --chunked "$host/r1.vtxindex" --chunk-store chunks/ --updater "$work/signed-updater" >/dev/null
  "$release" sign --key "$root/tests/fixtures/test-updater-private.key" "$host/r1.json"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# Ends the section with status 1 if a target was missed.
finish_section() { exit "$bench_missed"; }
