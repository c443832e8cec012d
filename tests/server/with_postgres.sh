#!/usr/bin/env bash
# Runs a command beside a throw-away PostgreSQL cluster: made with initdb in
# a temporary directory, listening on a free port of 127.0.0.1 only, with a
# random password, removed at the end. The command finds it through
# TAVLIK_TEST_DATABASE_URL and TAVLIK_DATABASE_PASSWORD. initdb refuses to
# run as root, so as root the cluster runs as the user "postgres".
set -euo pipefail

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
  echo "with_postgres: PostgreSQL's server is not installed (scripts/setup.sh --test)" >&2
  exit 1
fi

as_owner=()
dir=$(mktemp -d /tmp/tavlik-postgres.XXXXXX)
if [ "$(id -u)" -eq 0 ]; then
  as_owner=(runuser -u postgres --)
  chown postgres "$dir"
fi
cleanup() {
  "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap cleanup EXIT

password=$(head -c 18 /dev/urandom | base64 | tr '+/' '-_')
printf '%s\n' "$password" >"$dir/password"
chmod 600 "$dir/password"
[ "$(id -u)" -eq 0 ] && chown postgres "$dir/password"
"${as_owner[@]}" "$bin/initdb" -D "$dir/data" -U tavlik --pwfile="$dir/password" -A scram-sha-256 \
  -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }

# Another program may take the chosen port first: a few tries.
started=
for _ in 1 2 3 4 5; do
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  if "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 start \
    -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200" >/dev/null; then
    started=1
    break
  fi
done
if [ -z "$started" ]; then
  cat "$dir/server.log" >&2
  exit 1
fi

export TAVLIK_TEST_DATABASE_URL="postgresql://tavlik@127.0.0.1:$port/postgres"
export TAVLIK_DATABASE_PASSWORD="$password"
"$@"
