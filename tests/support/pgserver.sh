#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A throw-away PostgreSQL server for the tests and benchmarks.
#
#   pgserver.sh start STATEFILE   starts a new server and writes STATEFILE
#   pgserver.sh stop STATEFILE    stops it and removes everything it made
#   pgserver.sh halt STATEFILE    stops it at once, as a crash would, keeping its data
#   pgserver.sh resume STATEFILE  starts a halted server again on the same port
#
# The server lives in a private folder under ${TMPDIR:-/tmp}: its data, a
# certificate authority made for it, a server certificate for localhost
# (DNS:localhost, IP:127.0.0.1) signed by that authority, a second authority
# that signed nothing (for the wrong-authority tests), and its Unix socket. It
# listens on 127.0.0.1 at a free port, takes TLS, and asks for a password
# over TCP (scram-sha-256); the socket trusts the local user.
#
# STATEFILE is key=value lines: folder, host, port, socket, user, password,
# clientuser, clientpassword (the computers' role), ca, wrongca, pgbin. The database initdb refuses to run as root, so as root
# the server runs as the postgres system user the package creates
# (ZELVORA_PG_USER to choose another). The tests' server skips the syncs to
# disk; ZELVORA_PG_DURABLE=1 keeps them, for benchmarks that compare with the
# file's synced commits.
set -euo pipefail

usage() { echo "usage: $0 start|stop|halt|resume STATEFILE" >&2; exit 2; }
[ $# -eq 2 ] || usage
command=$1
state=$2

fail() { echo "pgserver: $*" >&2; exit 1; }

pgbin() {
  local dir
  for dir in /usr/lib/postgresql/*/bin; do
    [ -x "$dir/initdb" ] && { echo "$dir"; return; }
  done
  command -v initdb >/dev/null && { dirname "$(command -v initdb)"; return; }
  fail "no PostgreSQL server found (Debian: apt-get install postgresql)"
}

# Runs a command as the server's user.
as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "$server_user" -- "$@"
  else
    "$@"
  fi
}

value() { sed -n "s/^$1=//p" "$state" | head -n 1; }

start() {
  # A run that was interrupted left its server behind.
  [ -e "$state" ] && stop
  local bin folder port password user
  bin=$(pgbin)
  command -v openssl >/dev/null || fail "openssl is missing (apt-get install openssl)"
  server_user=$(id -un)
  if [ "$(id -u)" -eq 0 ]; then
    server_user=${ZELVORA_PG_USER:-postgres}
    id "$server_user" >/dev/null 2>&1 || fail "no user $server_user to run the server as"
  fi
  folder=$(mktemp -d "${TMPDIR:-/tmp}/zelvora-pg.XXXXXX")
  chmod 0755 "$folder"
  user=zelvora_test
  password=$(openssl rand -hex 16)

  # The certificates: an authority, the server's certificate, a stranger.
  (
    cd "$folder"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Zelvora test CA" \
      -keyout ca.key -out ca.crt 2>/dev/null
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Zelvora other CA" \
      -keyout wrongca.key -out wrongca.crt 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
      -keyout server.key -out server.csr 2>/dev/null
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >server.ext
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
      -extfile server.ext -out server.crt 2>/dev/null
    rm -f server.csr server.ext ca.srl ca.key wrongca.key
    chmod 0644 ca.crt wrongca.crt server.crt
    chmod 0600 server.key
  ) || fail "cannot make the certificates"
  mkdir -m 0700 "$folder/data" "$folder/socket" "$folder/log"
  if [ "$(id -u)" -eq 0 ]; then
    chown "$server_user" "$folder/data" "$folder/socket" "$folder/log" "$folder/server.key" "$folder/server.crt"
  fi
  (umask 077 && printf '%s\n' "$password" >"$folder/pwfile")
  [ "$(id -u)" -eq 0 ] && chown "$server_user" "$folder/pwfile"
  as_server "$bin/initdb" -D "$folder/data" -U "$user" --pwfile="$folder/pwfile" \
    --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 \
    >"$folder/initdb.log" 2>&1 || { cat "$folder/initdb.log" >&2; rm -rf "$folder"; fail "initdb failed"; }
  rm -f "$folder/pwfile"
  cat >>"$folder/data/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$folder/socket'
ssl = on
ssl_cert_file = '$folder/server.crt'
ssl_key_file = '$folder/server.key'
max_connections = 100
EOF
  if [ "${ZELVORA_PG_DURABLE:-0}" != 1 ]; then
    printf 'fsync = off\nfull_page_writes = off\n' >>"$folder/data/postgresql.conf"
  fi

  # A free port: try a few at random; the server refuses one that is taken.
  local started=0
  for _ in $(seq 1 20); do
    port=$((20000 + RANDOM % 40000))
    if as_server "$bin/pg_ctl" -D "$folder/data" -l "$folder/log/server.log" -w -t 30 \
        -o "-p $port" start >"$folder/log/start.log" 2>&1; then
      started=1
      break
    fi
  done
  if [ $started -ne 1 ]; then
    cat "$folder/log/server.log" "$folder/log/start.log" >&2 2>/dev/null || true
    rm -rf "$folder"
    fail "the server did not start"
  fi
  # The role every computer uses, as the administrator creates it with
  # createuser; the databases' owner (the superuser) grants it the functions.
  local client_password
  client_password=$(openssl rand -hex 16)
  as_server "$bin/psql" -X -q -h "$folder/socket" -p "$port" -U "$user" -d postgres \
    -v ON_ERROR_STOP=1 -c "CREATE ROLE zelvora_client LOGIN PASSWORD '$client_password'" \
    >"$folder/log/role.log" 2>&1 || { cat "$folder/log/role.log" >&2; fail "cannot create the client role"; }
  local tmp="$state.tmp"
  {
    echo "folder=$folder"
    echo "host=localhost"
    echo "port=$port"
    echo "socket=$folder/socket"
    echo "user=$user"
    echo "password=$password"
    echo "clientuser=zelvora_client"
    echo "clientpassword=$client_password"
    echo "ca=$folder/ca.crt"
    echo "wrongca=$folder/wrongca.crt"
    echo "pgbin=$bin"
    echo "serveruser=$server_user"
  } >"$tmp"
  chmod 0600 "$tmp"
  mv "$tmp" "$state"
  echo "pgserver: PostgreSQL on 127.0.0.1:$port, folder $folder"
}

stop() {
  [ -e "$state" ] || { echo "pgserver: no server recorded in $state"; return 0; }
  local folder bin
  folder=$(value folder)
  bin=$(value pgbin)
  server_user=$(value serveruser)
  if [ -d "$folder/data" ]; then
    as_server "$bin/pg_ctl" -D "$folder/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  case "$folder" in
    */zelvora-pg.*) rm -rf "$folder" ;;
  esac
  rm -f "$state"
}

halt() {
  server_user=$(value serveruser)
  as_server "$(value pgbin)/pg_ctl" -D "$(value folder)/data" -m immediate -w stop >/dev/null
}

resume() {
  local folder
  folder=$(value folder)
  server_user=$(value serveruser)
  as_server "$(value pgbin)/pg_ctl" -D "$folder/data" -l "$folder/log/server.log" -w -t 30 \
    -o "-p $(value port)" start >/dev/null
}

case "$command" in
  start) start ;;
  stop) stop ;;
  halt) [ -e "$state" ] || fail "no server recorded in $state"; halt ;;
  resume) [ -e "$state" ] || fail "no server recorded in $state"; resume ;;
  *) usage ;;
esac
