#!/usr/bin/env bash
# Load benchmark of the e-ORBAL server against redis-server's PING, in the
# same run, with the same load generator: N connections on loopback, each
# sending a request and waiting for its whole answer before the next.
#
#   bench/server/bench_server.sh BIN_DIR [SECONDS] [CONNECTIONS] [ROUNDS]
#   bench/server/bench_server.sh BIN_DIR --burst [CONNECTIONS] [ROUNDS] [BOUND]
#
# The burst mode opens CONNECTIONS (1000) connections at once on loopback,
# one request each, and prints per round how many were answered and the
# slowest answer; a round fails when any answer is missing, wrong or later
# than BOUND seconds (2). No other server takes part.
#
# BIN_DIR is a build's bin folder (orbal-cli, libbrume1.so, dosdevices/,
# load_generator); nothing is built here. orbal.par must sit beside the
# program, so the programs are copied to a temporary folder of their own
# and the build's own orbal.par is never touched. Prints both figures and
# their ratio (target: ratio >= 1.0 with 50 connections); exits non-zero
# when an answer was wrong or lost.
set -euo pipefail

usage="usage: bench_server.sh BIN_DIR [SECONDS] [CONNECTIONS] [ROUNDS] | BIN_DIR --burst [CONNECTIONS] [ROUNDS] [BOUND]"
bin=${1:?$usage}
if [[ ${2:-} == --burst ]]; then
  burst=${3:-1000}
  rounds=${4:-5}
  bound=${5:-2}
else
  burst=
  seconds=${2:-5}
  connections=${3:-50}
  rounds=${4:-3}
fi
bin=$(cd "$bin" && pwd)
for f in orbal-cli libbrume1.so load_generator dosdevices; do
  [[ -e "$bin/$f" ]] || { echo "bench_server: $bin/$f is missing" >&2; exit 2; }
done
# The comparison runs a redis-server of its own on a port of its own; a
# machine that had no redis service is left without one, enabled or running.
if [[ -z $burst ]]; then
  source "$(dirname "$0")/../../scripts/packages.sh"
  install_packages redis-server
fi
# A burst takes a descriptor per connection on both sides.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

work=$(mktemp -d)
server_pid=
redis_pid=
cleanup() {
  [[ -n $server_pid ]] && kill -TERM "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [[ -n $redis_pid ]] && kill -TERM "$redis_pid" 2>/dev/null && wait "$redis_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cp "$bin/orbal-cli" "$bin/libbrume1.so" "$work/"
cp -rL "$bin/dosdevices" "$work/"
gen="$bin/load_generator"

# One full stay; its answer is what orbal-cli anonymise gives for it, plus
# the NUL that ends every server answer.
printf '%s' '1750512345678010219801SEJ1                1110110010000000100000000020000000003000000' > "$work/request"
"$work/orbal-cli" anonymise < "$work/request" | head -c 102 > "$work/expect"
printf '\0' >> "$work/expect"
[[ $(wc -c < "$work/expect") -eq 103 ]] || { echo "bench_server: no answer from orbal-cli anonymise" >&2; exit 1; }

port=$("$gen" --free-port)
printf '[G\xe9n\xe9ral]\r\nPort=%d\r\n[IP Autorises]\r\nNombreIP=1\r\nIP1=127.0.0.1\r\n' "$port" > "$work/orbal.par"
"$work/orbal-cli" serve > "$work/serve.log" 2>&1 &
server_pid=$!

stop_server() {
  kill -TERM "$server_pid"
  if ! wait "$server_pid"; then
    echo "bench_server: orbal-cli serve did not end cleanly" >&2
    status=1
  fi
  server_pid=
}

if [[ -n $burst ]]; then
  # The burst must not meet a server that is still loading the key.
  for ((try = 0; try < 100; ++try)); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
    sleep 0.05
  done
  status=0
  slowest=()
  for ((round = 1; round <= rounds; ++round)); do
    line=$("$gen" --label e-ORBAL --burst "$burst" --port "$port" --seconds "$bound" \
      --request "$work/request" --expect "$work/expect") || status=1
    echo "round $round: $line"
    slowest+=("$(sed -n 's/.*answered=\([0-9]*\) slowest_ms=\([0-9.]*\).*/\2 \1/p' <<<"$line")")
    # The server closes the burst's connections before the next one.
    sleep 1
  done
  stop_server
  # Slowest answer of each round, over the connections answered in it.
  printf '%s\n' "${slowest[@]}" | sort -n | awk -v n="$rounds" -v b="$burst" -v bound="$bound" \
    '{ v[NR] = $1; if (NR == 1 || $2 < least) least = $2 }
     END { printf "burst of %d connections, %d rounds: fewest answered %d; slowest answer median %.1f ms, range %.1f to %.1f ms (bound %.0f ms)\n", b, n, least, v[int((NR + 1) / 2)], v[1], v[NR], bound * 1000 }'
  exit $status
fi

rport=$("$gen" --free-port)
redis-server --port "$rport" --bind 127.0.0.1 --save "" --appendonly no --daemonize no \
  --dir "$work" --logfile "$work/redis.log" &
redis_pid=$!
printf 'PING\r\n' > "$work/ping"
printf '+PONG\r\n' > "$work/pong"

# Rounds alternate between the two servers, so that a burst of other work
# on the machine weighs on both alike; the ratio is over the totals.
status=0
orbal_total=0
redis_total=0
rate() { sed -n 's/.*requests_per_second=\([0-9]*\).*/\1/p' <<<"$1"; }
# CPU time a server spent per answer (user + system, from /proc) is also
# shown: unlike the rate, it hardly moves when other work shares the machine.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
cpu_per_answer() {  # pid ticks-before line
  local used=$(($(ticks "$1") - $2))
  local n
  n=$(sed -n 's/.* requests=\([0-9]*\).*/\1/p' <<<"$3")
  awk -v t="$used" -v hz="$hz" -v n="$n" 'BEGIN { if (n > 0) printf "cpu_us_per_answer=%.2f", t / hz * 1e6 / n }'
}
for ((round = 1; round <= rounds; ++round)); do
  before=$(ticks "$server_pid")
  orbal=$("$gen" --label e-ORBAL --port "$port" --connections "$connections" --seconds "$seconds" \
    --request "$work/request" --expect "$work/expect") || status=1
  echo "round $round: $orbal $(cpu_per_answer "$server_pid" "$before" "$orbal")"
  before=$(ticks "$redis_pid")
  redis=$("$gen" --label redis-PING --port "$rport" --connections "$connections" --seconds "$seconds" \
    --request "$work/ping" --expect "$work/pong") || status=1
  echo "round $round: $redis $(cpu_per_answer "$redis_pid" "$before" "$redis")"
  orbal_total=$((orbal_total + $(rate "$orbal")))
  redis_total=$((redis_total + $(rate "$redis")))
done

stop_server

awk -v a="$orbal_total" -v b="$redis_total" -v n="$rounds" -v c="$connections" \
  'BEGIN { if (b > 0) printf "%d connections, mean over %d rounds: e-ORBAL %.0f/s, redis PING %.0f/s, ratio %.2f (target >= 1.00)\n", c, n, a / n, b / n, a / b }'
exit $status
