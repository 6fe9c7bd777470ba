#!/usr/bin/env bash
# Requests a second that the reference cloud service answers on loopback for
# POST /login (bounded by bcrypt at cost 10) and GET /user (a token check and
# one read), measured with wrk against a fresh database.
#
#   bench/cloud/run.sh [path/to/kelvane-cloud]
#   DURATION=10s CONNECTIONS=16 WRK_THREADS=4 bench/cloud/run.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
binary="${1:-$here/../../build/bin/kelvane-cloud}"
duration="${DURATION:-10s}"
connections="${CONNECTIONS:-16}"
wrk_threads="${WRK_THREADS:-4}"
command -v wrk >/dev/null || { echo "wrk is not installed" >&2; exit 1; }
[ -x "$binary" ] || { echo "no kelvane-cloud at $binary (build it first)" >&2; exit 1; }

work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The access log goes to stderr; it is kept out of the measurement.
# Without the rate limits, or /login would measure 429 answers after the
# first 30 sign-ins from 127.0.0.1.
"$binary" --port 0 --db "$work/cloud.db" --no-rate-limits >"$work/stdout" 2>/dev/null &
server_pid=$!
for _ in $(seq 1 100); do
  grep -q "listening on" "$work/stdout" 2>/dev/null && break
  sleep 0.05
done
base="$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$work/stdout")"
[ -n "$base" ] || { echo "kelvane-cloud did not start" >&2; exit 1; }

export BENCH_EMAIL="bench@example.com" BENCH_PASSWORD="bench-password-1"
registered="$(curl -sf -X POST "$base/register" -H 'Content-Type: application/json' \
  -d "{\"first_name\":\"Bench\",\"email\":\"$BENCH_EMAIL\",\"password\":\"$BENCH_PASSWORD\",\"store_name\":\"Bench Store\"}")"
BENCH_TOKEN="$(printf '%s' "$registered" | sed -n 's/.*"token":"\([0-9a-f]*\)".*/\1/p')"
export BENCH_TOKEN
[ -n "$BENCH_TOKEN" ] || { echo "registration failed: $registered" >&2; exit 1; }

measure() {
  local name="$1" script="$2" path="$3"
  local out
  out="$(wrk -t"$wrk_threads" -c"$connections" -d"$duration" --latency -s "$script" "$base$path")"
  local rps p50 p99
  rps="$(printf '%s\n' "$out" | awk '/Requests\/sec/ {print $2}')"
  p50="$(printf '%s\n' "$out" | awk '$1 == "50%" {print $2}')"
  p99="$(printf '%s\n' "$out" | awk '$1 == "99%" {print $2}')"
  printf '%-7s %10s req/s   p50 %-9s p99 %s\n' "$name" "$rps" "$p50" "$p99"
}

echo "kelvane-cloud on $base, $connections connections, $duration each, $(nproc) cores"
measure "/login" "$here/login.lua" "/login"
measure "/user" "$here/user.lua" "/user"
