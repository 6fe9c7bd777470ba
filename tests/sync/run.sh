#!/bin/sh
# The long form of the convergence suite: tests/sync/run.sh [--rounds N] [--seed S] [--build DIR]
# Builds nothing; run after building sync_convergence_tests.
set -e
rounds=200
seed=""
build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    *) echo "usage: $0 [--rounds N] [--seed S] [--build DIR]" >&2; exit 2 ;;
  esac
done
export KELVANE_SYNC_ROUNDS="$rounds"
[ -n "$seed" ] && export KELVANE_SYNC_SEED="$seed"
exec "$build/bin/sync_convergence_tests"
