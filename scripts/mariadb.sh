#!/usr/bin/env bash
# A private MariaDB server on 127.0.0.1 for the database tests. Source this file, then call
# mariadb_start: it starts a server in a temporary folder (table names compared without regard to
# case, utf8mb4), creates the database and a test user, exports DRAVO_MYSQL_HOST/PORT/USER/PASSWORD/DB,
# and stops the server by its pid when the shell exits. Without mariadbd the tests skip the MySQL cases.
# Run directly (./scripts/mariadb.sh) it starts a server and waits until Ctrl-C.

DRAVO_MDB_DIR=""
DRAVO_MDB_PID=""

mariadb_stop() {
  if [ -n "$DRAVO_MDB_PID" ] && kill -0 "$DRAVO_MDB_PID" 2>/dev/null; then
    kill -TERM "$DRAVO_MDB_PID" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$DRAVO_MDB_PID" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$DRAVO_MDB_PID" 2>/dev/null || true
  fi
  DRAVO_MDB_PID=""
  if [ -n "$DRAVO_MDB_DIR" ] && [ -d "$DRAVO_MDB_DIR" ]; then rm -rf "$DRAVO_MDB_DIR"; fi
  DRAVO_MDB_DIR=""
}

# First TCP port from $1 upwards that nothing on 127.0.0.1 listens on.
mariadb_free_port() {
  local p=$1
  while (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; do p=$((p + 1)); done
  echo "$p"
}

mariadb_start() {
  if ! command -v mariadbd >/dev/null 2>&1 || ! command -v mariadb-install-db >/dev/null 2>&1; then
    echo "mariadb.sh: mariadbd not found; the MySQL database tests will be skipped" >&2
    return 0
  fi
  DRAVO_MDB_DIR=$(mktemp -d /tmp/dravo-mariadb.XXXXXX)
  local port sock user_opt=()
  port=$(mariadb_free_port "${DRAVO_MDB_PORT:-33306}")
  sock="$DRAVO_MDB_DIR/mysqld.sock"
  [ "$(id -u)" -eq 0 ] && user_opt=(--user=root)
  mkdir -p "$DRAVO_MDB_DIR/data"
  if ! mariadb-install-db --no-defaults "${user_opt[@]}" --datadir="$DRAVO_MDB_DIR/data" --skip-test-db \
      --skip-name-resolve --lower-case-table-names=1 >"$DRAVO_MDB_DIR/install.log" 2>&1; then
    echo "mariadb.sh: mariadb-install-db failed (see below); MySQL tests will be skipped" >&2
    tail -20 "$DRAVO_MDB_DIR/install.log" >&2
    mariadb_stop
    return 0
  fi
  mariadbd --no-defaults "${user_opt[@]}" --datadir="$DRAVO_MDB_DIR/data" --bind-address=127.0.0.1 \
    --port="$port" --socket="$sock" --pid-file="$DRAVO_MDB_DIR/mariadbd.pid" \
    --log-error="$DRAVO_MDB_DIR/error.log" --skip-name-resolve --skip-log-bin \
    --innodb-buffer-pool-size=128M --innodb-flush-log-at-trx-commit=2 --max-connections=500 \
    --lower-case-table-names=1 --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    >"$DRAVO_MDB_DIR/stdout.log" 2>&1 &
  DRAVO_MDB_PID=$!
  trap mariadb_stop EXIT
  local ready=0
  for _ in $(seq 1 300); do
    if mariadb-admin --no-defaults --socket="$sock" -uroot ping >/dev/null 2>&1; then ready=1; break; fi
    kill -0 "$DRAVO_MDB_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ "$ready" -ne 1 ]; then
    echo "mariadb.sh: the server did not start; MySQL tests will be skipped" >&2
    tail -20 "$DRAVO_MDB_DIR/error.log" >&2 || true
    mariadb_stop
    return 0
  fi
  # Each test program works in a database of its own named after DRAVO_MYSQL_DB, so the user may
  # create every database whose name starts with it.
  # A second user whose name has a blank and whose password has a quote, a blank and a backslash
  # checks that the connection string quotes every value.
  mariadb --no-defaults --socket="$sock" -uroot <<'SQL'
CREATE DATABASE IF NOT EXISTS dravo_test CHARACTER SET utf8mb4;
CREATE USER IF NOT EXISTS 'dravo'@'127.0.0.1' IDENTIFIED BY 'dravo-test-pw';
GRANT ALL PRIVILEGES ON `dravo\_test%`.* TO 'dravo'@'127.0.0.1';
CREATE USER IF NOT EXISTS 'dravo two'@'127.0.0.1' IDENTIFIED BY 'q''w e\\r';
GRANT ALL PRIVILEGES ON `dravo\_test%`.* TO 'dravo two'@'127.0.0.1';
SQL
  export DRAVO_MYSQL_HOST=127.0.0.1 DRAVO_MYSQL_PORT=$port DRAVO_MYSQL_USER=dravo
  export DRAVO_MYSQL_PASSWORD=dravo-test-pw DRAVO_MYSQL_DB=dravo_test DRAVO_MYSQL_SOCKET=$sock
  export DRAVO_MYSQL_USER2="dravo two" DRAVO_MYSQL_PASSWORD2="q'w e\\r"
  echo "mariadb.sh: MariaDB on 127.0.0.1:$port (pid $DRAVO_MDB_PID)"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  trap 'exit 143' TERM INT  # so the EXIT trap stops the server
  mariadb_start
  [ -n "$DRAVO_MDB_PID" ] || exit 1
  for v in DRAVO_MYSQL_HOST DRAVO_MYSQL_PORT DRAVO_MYSQL_USER DRAVO_MYSQL_PASSWORD DRAVO_MYSQL_DB \
    DRAVO_MYSQL_SOCKET DRAVO_MYSQL_USER2 DRAVO_MYSQL_PASSWORD2; do
    printf 'export %s=%q\n' "$v" "${!v}"
  done
  wait "$DRAVO_MDB_PID" || true
fi
