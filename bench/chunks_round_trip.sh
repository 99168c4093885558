#!/usr/bin/env bash
# Chunk downloads over a long round trip: the updater and the release host in network
# namespaces of their own, joined by a link that delays every packet by 50 ms in each
# direction (two vde_switch instances with a tap each, joined by wirefilter: the kernel may
# lack netem). nginx serves the release twice, over HTTP/2 and over HTTP/1.1 only. For each,
# a first installation of a 256 MiB game of random bytes from chunks (the release tool's
# default sizes) against one `curl -o` of a file as large as all its chunks, over the same
# link from the same server (medians of interleaved runs): the throughput of its chunk
# downloads (the assembly phase the updater reports under VANTORIX_PHASE_TIMES=1, which they
# fill) at least 0.8x curl's; the whole installation's is printed beside it. The updater is built with several numbers of requests in flight, to choose one,
# and the peak memory of each installation stays under 128 MiB however many there are.
# Needs root (network namespaces), vde2 and nginx-light; skips with a message otherwise.
set -euo pipefail
source "$VANTORIX_BENCH_LIB"
root=$(cd "$(dirname "$VANTORIX_BENCH_LIB")/.." && pwd)
work="$VANTORIX_BENCH_WORK"

for tool in vde_switch wirefilter nginx ip; do
  command -v "$tool" >/dev/null || { echo "bench/chunks_round_trip.sh: skipped: $tool is missing"; exit 0; }
done
if [ "$(id -u)" -ne 0 ]; then
  echo "bench/chunks_round_trip.sh: skipped: network namespaces need root"
  exit 0
fi
if [ "$(df --output=avail -k "$work" | tail -n 1)" -lt $((2 << 20)) ]; then
  echo "bench/chunks_round_trip.sh: skipped: less than 2 GiB free below $work"
  exit 0
fi

# Updaters by requests in flight and HTTP/1.1 connections, "LANESxCONNECTIONS"; the first is
# the default build's. The memory budget of the chunk buffers allows 7 lanes of the default
# 4 MiB largest chunk, whatever more a build asks.
setting() { sed -n "s/^set($1 \\([0-9]*\\) .*/\\1/p" "$root/CMakeLists.txt"; }
default_variant="$(setting VANTORIX_CHUNK_FETCH_LANES)x$(setting VANTORIX_CHUNK_FETCH_CONNECTIONS)"
variants=("$default_variant")
for variant in 4x4 8x2 8x4 8x8; do [ "$variant" = "$default_variant" ] || variants+=("$variant"); done
for variant in "${variants[@]}"; do
  build_loopback_copy -lanes -DVANTORIX_CHUNK_FETCH_LANES="${variant%x*}" \
    -DVANTORIX_CHUNK_FETCH_CONNECTIONS="${variant#*x}"
  cp "$loopback_build/vantorix-updater" "$work/updater-$variant"
done
release="$loopback_build/vantorix-release"
pki=$loopback_pki

# The game and its release; the reference file is as large as the chunk store.
host="$work/host/downloads"
game="$work/game/Vantorix"
mkdir -p "$host" "$game/data"
printf '#!/bin/sh\n' >"$game/vantorix.exe"
for i in $(seq -w 0 15); do head -c $((16 << 20)) /dev/urandom >"$game/data/part-$i.bin"; done
publish_first_chunked_release "$release" "$game" "$host" "$loopback_build/vantorix-updater" "$work"
rm -rf "$work/game"
chunk_bytes=$(du -s --apparent-size -B1 "$host/chunks" | cut -f1)
head -c "$chunk_bytes" /dev/urandom >"$host/reference.bin"

# The link. The updater's side has no loopback device: its 127.0.0.1, the address of
# "localhost" that the loopback build trusts, is the host's side of the link.
# The link and the server run on every core, whatever cores the section was given: they
# stand for the network and a host elsewhere, and take none of the updater's.
elsewhere=(taskset -c "0-$(($(nproc --all) - 1))")
suffix=$$
near="vtxnear$suffix" far="vtxfar$suffix"
link="$work/link"
mkdir -p "$link"
cleanup() {
  for pidfile in "$link"/*.pid; do
    [ -s "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null || true
  done
  ip netns del "$near" 2>/dev/null || true
  ip netns del "$far" 2>/dev/null || true
}
trap cleanup EXIT
ip netns add "$near"
ip netns add "$far"
for side in near far; do
  ns=${!side}
  "${elsewhere[@]}" ip netns exec "$ns" vde_switch -s "$link/$side.switch" -t vtxtap -d -p "$link/$side-switch.pid"
done
for _ in $(seq 50); do [ -e "$link/near.switch/ctl" ] && [ -e "$link/far.switch/ctl" ] && break; sleep 0.1; done
"${elsewhere[@]}" wirefilter -v "$link/near.switch:$link/far.switch" -d 50 --daemon --pidfile "$link/wirefilter.pid"
for ns in "$near" "$far"; do
  ip netns exec "$ns" sysctl -qw net.ipv4.conf.all.route_localnet=1 net.ipv4.conf.vtxtap.route_localnet=1
done
ip -n "$near" addr add 10.77.0.1/24 dev vtxtap
ip -n "$far" addr add 10.77.0.2/24 dev vtxtap
ip -n "$far" addr add 127.0.0.1/32 dev vtxtap
ip -n "$near" link set vtxtap up
ip -n "$far" link set vtxtap up
ip -n "$near" route add 127.0.0.1/32 dev vtxtap src 10.77.0.1

# nginx in the host's namespace: HTTP/2 on one port, HTTP/1.1 alone on the other.
h2_port=30443 h1_port=30444
cat >"$link/nginx.conf" <<EOF
daemon on;
pid $link/nginx.pid;
worker_processes 2;
error_log $link/nginx-error.log;
events {}
http {
  access_log off;
  client_body_temp_path $link/nginx-body;
  proxy_temp_path $link/nginx-proxy;
  fastcgi_temp_path $link/nginx-fastcgi;
  uwsgi_temp_path $link/nginx-uwsgi;
  scgi_temp_path $link/nginx-scgi;
  ssl_certificate $pki/localhost.pem;
  ssl_certificate_key $pki/localhost.key;
  sendfile on;
  keepalive_requests 100000;
  server { listen $h2_port ssl http2; root $work/host; }
  server { listen $h1_port ssl; root $work/host; }
}
EOF
"${elsewhere[@]}" ip netns exec "$far" nginx -c "$link/nginx.conf" -p "$link"
for _ in $(seq 50); do [ -s "$link/nginx.pid" ] && break; sleep 0.1; done

near_run() { ip netns exec "$near" "$@"; }
near_run curl -s --cacert "$pki/ca.pem" -o /dev/null "https://localhost:$h1_port/downloads/r1.json"  # resolves the link's neighbours
rtt=$(near_run curl -s --cacert "$pki/ca.pem" -o /dev/null -w '%{time_connect}' "https://localhost:$h1_port/downloads/r1.json")
echo "link: TCP connect in $rtt s (one round trip); chunks: $chunk_bytes bytes"

start_afresh() { rm -rf "$work/games" "$work/games-state" "$work/reference-copy"; }
# Each run's phases go to a file of their own, the first (warm-up) run's among them.
install_with() {  # VARIANT PORT
  VANTORIX_PHASE_TIMES=1 near_run "$work/updater-$1" --manifest-url "https://localhost:$2/downloads/r1.json" \
    --install-dir "$work/games/Vantorix" --state-dir "$work/games-state" --no-launch 2>>"$work/phases-$1-$2"
}
# The median seconds of the assembly phase (the chunk downloads, with the writing they
# overlap) over the timed runs.
assembly_median() {  # VARIANT PORT
  awk '$1 == "phase" && $2 == "assembly:" { print $3 }' "$work/phases-$1-$2" | tail -n +2 | sort -n |
    awk '{ v[NR] = $1 } END { printf "%.3f", v[int((NR + 1) / 2)] }'
}
curl_one() {  # PORT
  near_run curl -s --fail --cacert "$pki/ca.pem" -o "$work/reference-copy" "https://localhost:$1/downloads/reference.bin"
}
throughput() { awk -v b="$chunk_bytes" -v s="$1" 'BEGIN { printf "%.1f", b / s / 1048576 }'; }

commands=()
for port in "$h2_port" "$h1_port"; do
  eval "curl_$port() { curl_one $port; }"
  commands+=("curl_$port")
  for variant in "${variants[@]}"; do
    eval "updater_${variant}_$port() { install_with $variant $port; }"
    commands+=("updater_${variant}_$port")
  done
done
read -r -a medians < <(interleaved_medians start_afresh "${commands[@]}")
index=0
for port in "$h2_port" "$h1_port"; do
  protocol=HTTP/2
  [ "$port" = "$h1_port" ] && protocol=HTTP/1.1
  curl_seconds=${medians[index]}
  index=$((index + 1))
  echo "$protocol: one curl -o ${curl_seconds} s ($(throughput "$curl_seconds") MiB/s)"
  for variant in "${variants[@]}"; do
    seconds=${medians[index]}
    index=$((index + 1))
    assembly=$(assembly_median "$variant" "$port")
    echo "  updater, ${variant%x*} requests in flight, ${variant#*x} HTTP/1.1 connections: chunk downloads" \
      "${assembly} s ($(throughput "$assembly") MiB/s), the whole installation ${seconds} s (medians)"
    if [ "$variant" = "$default_variant" ]; then
      report "$protocol, 50 ms each way: chunk download throughput / curl" \
        "$(ratio "$curl_seconds" "$assembly")" x at-least 0.8
      echo "    whole installation throughput / curl: $(ratio "$curl_seconds" "$seconds") x"
    else
      echo "    chunk download throughput / curl: $(ratio "$curl_seconds" "$assembly") x;" \
        "whole installation: $(ratio "$curl_seconds" "$seconds") x"
    fi
  done
done

for variant in "${variants[@]}"; do
  for port in "$h2_port" "$h1_port"; do
    start_afresh
    report "peak memory, ${variant%x*} in flight, ${variant#*x} connections, port $port" \
      "$(peak_kib ip netns exec "$near" "$work/updater-$variant" --manifest-url "https://localhost:$port/downloads/r1.json" \
        --install-dir "$work/games/Vantorix" --state-dir "$work/games-state" --no-launch)" KiB at-most 131072
  done
done
start_afresh

finish_section
