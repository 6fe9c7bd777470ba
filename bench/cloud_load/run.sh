#!/usr/bin/env bash
# The chain-scale load test: 200 simulated tills against 3 kelvane-cloud
# instances on one throwaway PostgreSQL (one of them SIGKILLed half-way), then
# against 1 instance on SQLite, printed side by side. Loopback only.
#
#   bench/cloud_load/run.sh [--build DIR] [--only sqlite|postgresql]
#   KELVANE_LOAD_SECONDS=30 KELVANE_LOAD_TILLS=50 bench/cloud_load/run.sh
#   KELVANE_LOAD_THINK_MS (400) and KELVANE_LOAD_DB_POOL (16, PostgreSQL connections per instance)
#
# Needs kelvane-cloud and cloud_load_driver built in DIR (default build/).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$root/build"
only=""
phase=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$(cd "$2" && pwd)"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    --phase) phase="$2"; shift 2 ;;  # internal: one back end, results to $KELVANE_LOAD_OUT
    *) echo "usage: $0 [--build DIR] [--only sqlite|postgresql]" >&2; exit 2 ;;
  esac
done
seconds="${KELVANE_LOAD_SECONDS:-120}"
tills="${KELVANE_LOAD_TILLS:-200}"
think="${KELVANE_LOAD_THINK_MS:-400}"
cloud="$build/bin/kelvane-cloud"
driver="$build/bin/cloud_load_driver"
for binary in "$cloud" "$driver"; do
  [ -x "$binary" ] || { echo "no $binary (build kelvane-cloud and cloud_load_driver first)" >&2; exit 1; }
done

# The instances of this phase and their directory (global: the trap reads them).
pids=()
work=""
stop_instances() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -n "$work" ]; then rm -rf -- "$work"; fi
}

# One back end: start the instances, run the tills, stop what is left.
run_phase() {
  local backend="$1" out="$2" urls=() count
  work="$(mktemp -d "${TMPDIR:-/tmp}/kelvane-load.XXXXXX")"
  trap stop_instances EXIT
  local db_args=()
  if [ "$backend" = postgresql ]; then
    count=3
    # Through the environment, so the password stays out of the process list.
    export KELVANE_CLOUD_DATABASE_URL="$KELVANE_TEST_DATABASE_URL"
    db_args=(--db-pool "${KELVANE_LOAD_DB_POOL:-16}")
  else
    count=1
    db_args=(--db "$work/cloud.db")
  fi
  local n url
  for n in $(seq 1 "$count"); do
    # Without rate limits: every till signs in from 127.0.0.1, and the tills
    # do not pause 1.1 s between batches as devices do.
    "$cloud" --port 0 ${db_args[@]+"${db_args[@]}"} --no-rate-limits --threads 256 >"$work/instance$n.out" 2>"$work/instance$n.log" &
    pids+=("$!")
    url=""
    for _ in $(seq 1 200); do
      url="$(sed -n 's|.*listening on \(http://127\.0\.0\.1:[0-9]*\).*|\1|p' "$work/instance$n.out")"
      [ -n "$url" ] && break
      kill -0 "${pids[-1]}" 2>/dev/null || break
      sleep 0.05
    done
    if [ -z "$url" ]; then
      echo "instance $n did not start:" >&2
      tail -n 20 "$work/instance$n.log" >&2
      exit 1
    fi
    urls+=(--instance "$url")
  done
  local extra=()
  if [ "$count" -gt 1 ]; then extra=(--kill "${pids[1]}"); fi
  if [ "$backend" = postgresql ]; then
    extra+=(--floor-postgres "$KELVANE_TEST_DATABASE_URL")
  else
    extra+=(--floor-sqlite "$work/floor.db")
  fi
  "$driver" "${urls[@]}" "${extra[@]}" --tills "$tills" --seconds "$seconds" --think "$think" \
    --label "$backend" --out "$out"
}

if [ -n "$phase" ]; then
  run_phase "$phase" "$KELVANE_LOAD_OUT"
  exit
fi

results="$(mktemp -d "${TMPDIR:-/tmp}/kelvane-load-results.XXXXXX")"
trap 'rm -rf -- "$results"' EXIT
status=0
if [ "$only" != sqlite ]; then
  KELVANE_PG_DURABLE=1 KELVANE_LOAD_OUT="$results/postgresql" \
    "$root/scripts/with_postgres.sh" "$0" --build "$build" --phase postgresql || status=$?
fi
if [ "$only" != postgresql ]; then
  KELVANE_LOAD_OUT="$results/sqlite" "$0" --build "$build" --phase sqlite || status=$?
fi

value() { sed -n "s/^$2=//p" "$results/$1" 2>/dev/null; }
echo
echo "$tills tills, ${seconds} s, think ${think} ms, $(nproc) cores"
printf '| %-28s | %-18s | %-18s |\n' "" "PostgreSQL" "SQLite"
printf '|%s|%s|%s|\n' "------------------------------" "--------------------" "--------------------"
for key in instances killed pushes_per_s rows_per_s pulls_per_s push_p50_ms push_p99_ms pull_p50_ms pull_p99_ms \
  errors failovers conflicts pushes_after_kill sales lines converged floor_rows_per_s rows_over_floor \
  floor_pages_per_s pulls_over_floor; do
  printf '| %-28s | %-18s | %-18s |\n' "$key" "$(value postgresql "$key")" "$(value sqlite "$key")"
done
exit "$status"
