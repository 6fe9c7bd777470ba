#!/usr/bin/env bash
# Runs CMD with a throwaway PostgreSQL server of its own:
#
#   scripts/with_postgres.sh CMD [ARG...]
#
# A fresh cluster in a temporary directory (initdb, pg_ctl from Debian's
# postgresql package), listening on 127.0.0.1 only, on a free port, with its
# unix socket inside that directory. CMD sees
#   KELVANE_TEST_DATABASE_URL=postgresql://kelvane:<password>@127.0.0.1:<port>/kelvane_test
# (the role is a superuser, so a test may create databases of its own). The
# server is stopped and its directory removed when CMD ends, fails or is
# interrupted; the script exits with CMD's status.
#
# The password is drawn at random and is only ever in the URL given to CMD:
# the cluster accepts nothing but scram-sha-256 sign-ins, so other local users
# cannot use the server while it runs.
#
# PostgreSQL refuses to run as root. Run as root, the server runs as the
# system user `kelvane-pg` (created when missing) or, when it already exists,
# Debian's `postgres`.
#
# Settings: KELVANE_PG_DURABLE=1 keeps fsync on (for benchmarks; commits are
# still not flushed one by one, like SQLite's synchronous=NORMAL); without it
# the throwaway cluster skips fsync. KELVANE_PG_MAX_CONNECTIONS (default 300).
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 CMD [ARG...]" >&2
  exit 2
fi

pg_bin=""
for dir in /usr/lib/postgresql/*/bin; do
  if [ -x "$dir/initdb" ] && [ -x "$dir/pg_ctl" ]; then pg_bin="$dir"; fi
done
if [ -z "$pg_bin" ]; then
  echo "with_postgres: no PostgreSQL server found under /usr/lib/postgresql (apt-get install postgresql)" >&2
  exit 1
fi

# As root: the unprivileged user the server runs as.
run_as=()
if [ "$(id -u)" -eq 0 ]; then
  if id -u kelvane-pg >/dev/null 2>&1; then
    pg_user=kelvane-pg
  elif id -u postgres >/dev/null 2>&1; then
    pg_user=postgres
  else
    # Two runs racing to create it: the loser's useradd fails, the user exists.
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin kelvane-pg 2>/dev/null ||
      id -u kelvane-pg >/dev/null
    pg_user=kelvane-pg
  fi
  run_as=(runuser -u "$pg_user" --)
fi

work_dir="$(mktemp -d "${TMPDIR:-/tmp}/kelvane-pg.XXXXXX")"
data_dir="$work_dir/data"
started=0

cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  if [ "$started" -eq 1 ]; then
    "${run_as[@]}" "$pg_bin/pg_ctl" -D "$data_dir" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf -- "$work_dir"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

password="$(od -An -N24 -tx1 /dev/urandom | tr -d ' \n')"
umask 077
printf '%s\n' "$password" >"$work_dir/pwfile"
if [ ${#run_as[@]} -gt 0 ]; then chown -R "$pg_user" "$work_dir"; fi

if ! "${run_as[@]}" "$pg_bin/initdb" -D "$data_dir" -U kelvane --pwfile="$work_dir/pwfile" \
  --auth=scram-sha-256 --encoding=UTF8 --locale=C.UTF-8 >"$work_dir/initdb.log" 2>&1; then
  echo "with_postgres: initdb failed:" >&2
  cat "$work_dir/initdb.log" >&2
  exit 1
fi
rm -f -- "$work_dir/pwfile"

fsync=off
if [ "${KELVANE_PG_DURABLE:-0}" = 1 ]; then fsync=on; fi
max_connections="${KELVANE_PG_MAX_CONNECTIONS:-300}"

# A port taken between choosing it and binding it makes the start fail; the
# next try draws another.
port=""
for _ in 1 2 3 4 5 6 7 8; do
  candidate=$((20000 + RANDOM % 40000))
  if (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then continue; fi
  options="-c listen_addresses=127.0.0.1 -c port=$candidate -c unix_socket_directories='$work_dir'"
  options+=" -c max_connections=$max_connections -c fsync=$fsync -c synchronous_commit=off"
  options+=" -c full_page_writes=$fsync -c shared_buffers=128MB"
  if "${run_as[@]}" "$pg_bin/pg_ctl" -D "$data_dir" -l "$work_dir/server.log" -o "$options" -w -t 30 start \
    >/dev/null 2>&1; then
    port="$candidate"
    started=1
    break
  fi
done
if [ -z "$port" ]; then
  echo "with_postgres: the server did not start:" >&2
  tail -n 30 "$work_dir/server.log" >&2 || true
  exit 1
fi

# The socket directory belongs to the server's user; the client speaks TCP.
PGPASSWORD="$password" "$pg_bin/psql" -X -q -h 127.0.0.1 -p "$port" -U kelvane -d postgres \
  -v ON_ERROR_STOP=1 -c "CREATE DATABASE kelvane_test" >/dev/null

export KELVANE_TEST_DATABASE_URL="postgresql://kelvane:$password@127.0.0.1:$port/kelvane_test"
unset password
echo "with_postgres: PostgreSQL $("$pg_bin/postgres" --version | awk '{print $3}') on 127.0.0.1:$port" >&2

# Not exec: the trap above must outlive CMD to stop the server.
set +e
"$@"
status=$?
set -e
exit "$status"
