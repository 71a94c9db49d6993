#!/usr/bin/env bash
# The launcher's end-to-end scenarios, run inside an X display (see run.sh for the arguments).
# The server is the real dravo, copied into a copy of the sample installation that listens on a free port.
set -u
mkdir -p "$6"
SCENARIO=$1 LAUNCHER=$(realpath "$2") DRAVO=$(realpath "$3") SAMPLE=$(realpath "$4") SRC=$(realpath "$5")
WORK=$(realpath "$6")/$1 ARTIFACTS=$(realpath -m "$7")
SRV=$WORK/srv
IMPORT=/usr/bin/import
READY="服务端已启动成功" STOPPING="[核心]等待结束所有线程" CLOSED="服务端已关闭!!"
FAILS=0 PASSES=0
LPID=""

# A port nobody listens on, so that tests running side by side do not collide.
free_port() {
  local p i
  p=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("", 0)); print(s.getsockname()[1])' 2>/dev/null)
  if [ -z "$p" ]; then
    for ((i = 0; i < 100; i++)); do
      p=$((20000 + RANDOM % 40000))
      (exec 3<> "/dev/tcp/127.0.0.1/$p") 2>/dev/null || break
    done
  fi
  echo "$p"
}

rm -rf "$WORK" "$ARTIFACTS/$SCENARIO"-*.png && mkdir -p "$WORK/client/bin/MUB1" "$WORK/client/data"
cp -r "$SAMPLE" "$SRV" && cp "$DRAVO" "$SRV/dravo" || { echo "FAIL: cannot copy the sample installation"; exit 1; }
PORT=$(free_port)
sed -i "s/^port=.*/port=$PORT/" "$SRV/setup.cf"
grep -q "^port=$PORT\$" "$SRV/setup.cf" || { echo "FAIL: cannot set the port"; exit 1; }
# The launcher copies what the server writes to its console window into this file.
export LAUNCHER_CONSOLE_COPY=$WORK/console.txt
: > "$LAUNCHER_CONSOLE_COPY"
echo "server copy: $SRV (port $PORT)"

pass() { PASSES=$((PASSES + 1)); echo "ok (${SECONDS}s): $*"; }
fail() { FAILS=$((FAILS + 1)); echo "FAIL (${SECONDS}s): $*"; }
# Past this many seconds a scenario stops waiting and reports, well before the test's time limit.
BUDGET=50
check() {
  local what=$1; shift
  if "$@"; then pass "$what"; return 0; fi
  fail "$what"
  ((SECONDS < BUDGET)) || { echo "giving up: out of time"; finish; }
  return 1
}
# Waits up to $2 tenths of a second for a command to succeed.
wait_for() {
  local cmd=$1 n=${2:-100} i
  for ((i = 0; i < n && SECONDS < BUDGET; i++)); do eval "$cmd" && return 0; sleep 0.1; done
  eval "$cmd"
}
out_has() { grep -qF -- "$1" "$WORK/out.txt"; }
out_count() { grep -cF -- "$1" "$WORK/out.txt"; }
# Occurrences of a text in a file (the console copy holds terminal escapes, so count matches, not lines).
count_in() { grep -aoF -- "$1" "$2" 2>/dev/null | wc -l; }
console_count() { count_in "$1" "$LAUNCHER_CONSOLE_COPY"; }
# Live processes (zombies have no executable link) of our copy of the server.
server_pids() {
  local p i
  for p in $(pgrep -x dravo 2>/dev/null); do [ "$(readlink "/proc/$p/exe" 2>/dev/null)" = "$SRV/dravo" ] && echo "$p"; done
}
server_gone() { [ -z "$(server_pids)" ]; }
server_count() { server_pids | wc -l; }

start_launcher() {
  (cd "$WORK" && exec "$LAUNCHER" "$@" > "$WORK/out.txt" 2>&1) &
  LPID=$!
  wait_for 'WID=$(xdotool search --onlyvisible --name "^DRAVO$" 2>/dev/null | head -1); [ -n "$WID" ]' 200
}
# Clicks a point of the launcher window (coordinates inside the 320x400 page).
# There is no window manager: raise the launcher above the console before each click.
click() { xdotool windowraise "$WID"; xdotool mousemove --window "$WID" "$1" "$2" click 1; sleep 0.3; }
START_XY="87 187" TOGGLE_XY="217 187" CLOSE_XY="304 16" MUSIC_XY="33 294" GAME_XY="167 326"
launcher_gone() { ! kill -0 "$LPID" 2>/dev/null; }
close_launcher() { click $CLOSE_XY; wait_for launcher_gone 150; }
stop_launcher() { kill "$LPID" 2>/dev/null; wait "$LPID" 2>/dev/null; }
console_visible() { xdotool search --onlyvisible --name "^$SRV/dravo\$" >/dev/null 2>&1; }
shot() { $IMPORT -window root "$WORK/$1.png"; }
# The launcher at page load with a config.json naming the server copy, up to the server's ready line.
engine_up() {
  echo '{"vorn": "srv/dravo"}' > "$WORK/config.json"
  check "window shown" start_launcher --debug --ui "$SRC/ui"
  server_ready 1 || finish
}
# Waits for the n-th ready line in the console; gives up early when the n-th server began to stop without it.
server_ready() {
  check "server start-up $1 finished" \
    wait_for '[ "$(console_count "$READY")" -ge '"$1"' ] || [ "$(console_count "$STOPPING")" -ge '"$1"' ]' 400 &&
    check "server $1 ready (its ready line in the console)" test "$(console_count "$READY")" -ge "$1" || return 1
  SERVER_PID=$(server_pids)
  check "one server process" test "$(server_count)" = 1
}
finish() {
  [ -n "$LPID" ] && kill "$LPID" 2>/dev/null
  for p in $(server_pids); do kill -9 "$p" 2>/dev/null; done
  echo "--- launcher output"; head -60 "$WORK/out.txt" 2>/dev/null
  echo "--- server console (last lines)"; tail -15 "$LAUNCHER_CONSOLE_COPY" 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g'
  mkdir -p "$ARTIFACTS"
  for f in "$WORK"/*.png; do
    [ -e "$f" ] || continue
    cp "$f" "$ARTIFACTS/$SCENARIO-$(basename "$f")" && echo "artifact: $ARTIFACTS/$SCENARIO-$(basename "$f")"
  done
  echo "$PASSES passed, $FAILS failed"
  [ "$FAILS" -eq 0 ]
  exit $?
}

case $SCENARIO in
window)
  # The archive page: the "DRAVO" window of 320x400; nothing is started for a local address.
  echo '{"vorn": "srv/dravo", "ip": "127.0.0.1"}' > "$WORK/config.json"
  check "window shown" start_launcher
  WIDTH=0 HEIGHT=0; eval "$(xdotool getwindowgeometry --shell "$WID")"
  check "window is 320x400 (got ${WIDTH}x${HEIGHT})" test "$WIDTH" = 320 -a "$HEIGHT" = 400
  sleep 1.5
  shot shot
  check "screenshot taken" test -s "$WORK/shot.png"
  check "no server started for 127.0.0.1" server_gone
  check "close button ends the launcher" close_launcher
  ;;
debug)
  # --debug --ui DIR: the page sees the globals and the native module; its console reaches stdout.
  mkdir -p "$WORK/page" "$WORK/empty"
  cat > "$WORK/page/index.htm" <<'HTM'
<html window-width="300px" window-height="200px"><head><meta charset="utf-8"><title>DRAVO</title></head><body>probe</body>
<script type="module">
import * as shell from "@shell";
import { cwd } from "@sys";
console.log("version " + __VERSION + " debug " + __DEBUG);
console.log("lengths " + ["launch","show","hide","ctrl_c","is_live","find_pid","readdir"].map(n => shell[n].length).join(","));
console.log("is_live " + await shell.is_live(0) + " " + await shell.is_live(null) + " " + await shell.is_live());
console.log("launch missing " + await shell.launch("/nonexistent/prog"));
console.log("find_pid none " + JSON.stringify(await shell.find_pid("/nonexistent/prog")));
console.log("readdir empty " + JSON.stringify(await shell.readdir((await cwd()) + "/empty")));
console.warn("a warning");
console.log("probe done");
</script></html>
HTM
  check "window shown" start_launcher --debug --ui page
  check "probe finished" wait_for 'out_has "probe done"' 100
  check "globals" out_has "info:script: version 1.0.0 debug true"
  check "export lengths" out_has "info:script: lengths 3,1,1,1,1,1,1"
  check "is_live of 0, null, nothing" out_has "info:script: is_live false false false"
  check "launch of a missing program" out_has "info:script: launch missing 0"
  check "find_pid of an unknown path" out_has "info:script: find_pid none []"
  check "readdir of an empty folder" out_has "info:script: readdir empty []"
  check "readdir diagnostics" bash -c "grep -q '^dir lookup 0' '$WORK/out.txt' && grep -q '^resolve = 1' '$WORK/out.txt'"
  check "warning prefix" out_has "warning:script: a warning"
  stop_launcher
  # Missing, then broken config.json: the page's alerts.
  rm -f "$WORK/config.json"
  check "window shown (no config)" start_launcher --debug --ui "$SRC/ui"
  check "missing config alert" wait_for "out_has 'error: Error: 启动失败:配置文件不存在 $WORK/config.json'" 100
  sleep 0.5
  shot shot-missing-config
  stop_launcher
  echo '{"vorn": ' > "$WORK/config.json"
  check "window shown (broken config)" start_launcher --debug --ui "$SRC/ui"
  check "broken config alert" wait_for "out_has '启动失败:配置文件错误'" 100
  stop_launcher
  check "no server started" server_gone
  ;;
engine_start_stop)
  # No ip: the page starts the server in its console, which hides after 3 s; toggle; stop; idle; start.
  echo '{"vorn": "srv/dravo"}' > "$WORK/config.json"
  check "window shown" start_launcher --debug --ui "$SRC/ui"
  check "console window shown" wait_for console_visible 30
  shot shot-console
  sleep 1
  check "console still shown before 3 s" console_visible
  check "console hidden after 3 s" wait_for '! console_visible' 50
  server_ready 1 || finish
  check "server runs in its own folder" test "$(readlink "/proc/$SERVER_PID/cwd")" = "$SRV"
  check "server wrote its logs in its folder" test -e "$SRV/log/talk.log"
  click $TOGGLE_XY
  check "toggle shows the console" wait_for console_visible 20
  click $TOGGLE_XY
  check "toggle hides it again" wait_for '! console_visible' 20
  click $START_XY   # the stop button stands where the start button was
  check "stop shows the console first" wait_for console_visible 20
  check "stop: the server got Ctrl-C" wait_for '[ "$(console_count "Ctrl-C event")" = 1 ]' 50
  shot shot-stopping
  check "stop: the server logs its orderly shutdown" wait_for '[ "$(console_count "$CLOSED")" = 1 ]' 300
  check "server process ended" wait_for server_gone 100
  sleep 1.5   # the page notices within about a second
  click $START_XY
  check "idle again: start pressed" wait_for '[ "$(out_count "info:script: startEngine")" = 2 ]' 30
  server_ready 2
  ;;
engine_killed)
  # The server killed from outside: the page returns to idle and starts a new one on request.
  engine_up
  kill -9 "$SERVER_PID"
  check "server process ended" wait_for server_gone 50
  sleep 1.8   # the page notices within about a second
  click $START_XY
  check "idle again: start pressed" wait_for '[ "$(out_count "info:script: startEngine")" = 2 ]' 30
  check "a new server starts" wait_for '[ "$(server_count)" = 1 ] && [ "$(server_pids)" != "$SERVER_PID" ]' 100
  check "no orderly shutdown was logged" test "$(console_count "$CLOSED")" = 0
  shot shot-restarted
  ;;
engine_close)
  # Closing the window while the server runs stops it in order; the launcher stays until it has.
  engine_up
  shot shot-running
  click $CLOSE_XY
  check "closing asks the page" wait_for 'out_has "info:script: close "' 30
  check "close: the server got Ctrl-C" wait_for '[ "$(console_count "Ctrl-C event")" = 1 ]' 50
  check "close: the server logs its orderly shutdown" wait_for '[ "$(console_count "$CLOSED")" = 1 ]' 300
  check "launcher still up while the server stops" kill -0 "$LPID"
  check "server process ended" wait_for server_gone 100
  check "launcher ended after the server" wait_for launcher_gone 50
  ;;
engine_adopt)
  # A running server is adopted, not started twice; closing the launcher stops it in order.
  (cd "$SRV" && exec setsid ./dravo < /dev/null > "$WORK/outside.txt" 2>&1 &)
  check "outside server ready" wait_for '[ "$(count_in "$READY" "$WORK/outside.txt")" = 1 ] || [ "$(count_in "$STOPPING" "$WORK/outside.txt")" = 1 ]' 400 &&
    check "outside ready line seen" test "$(count_in "$READY" "$WORK/outside.txt")" = 1 || finish
  SERVER_PID=$(server_pids)
  echo '{"vorn": "srv/dravo"}' > "$WORK/config.json"
  check "window shown (adopting)" start_launcher --debug --ui "$SRC/ui"
  check "adopted" wait_for "out_has 'info:script: pids:$SERVER_PID'" 100
  sleep 1.5
  shot shot-adopted
  check "not started twice" test "$(server_pids)" = "$SERVER_PID"
  check "no console of a second server" test ! -s "$LAUNCHER_CONSOLE_COPY"
  check "no start pressed" test "$(out_count "info:script: startEngine")" = 0
  click $CLOSE_XY
  check "close ends the launcher" wait_for launcher_gone 100
  check "adopted server got Ctrl-C" wait_for '[ "$(count_in "Ctrl-C event" "$WORK/outside.txt")" = 1 ]' 50
  check "adopted server logs its orderly shutdown" wait_for '[ "$(count_in "$CLOSED" "$WORK/outside.txt")" = 1 ]' 300
  check "adopted server ended" wait_for server_gone 100
  ;;
client)
  # The client gets exactly the command line, in its folder, and its setup file with CRLF lines.
  cat > "$WORK/client/quor" <<'SH'
#!/bin/sh
printf '%s\n' "$PWD" "$*" > "$PWD/args.txt"
SH
  chmod +x "$WORK/client/quor"
  : > "$WORK/client/bin/GraphicInfo_66.bin"; : > "$WORK/client/bin/MUB1/Anime_MUB1_007.bin"; : > "$WORK/client/bin/notes.txt"
  echo '{"vorn": "srv/dravo", "exe": "client/quor", "ip": "127.0.0.1", "port": "9030"}' > "$WORK/config.json"
  check "window shown" start_launcher --debug --ui "$SRC/ui"
  wait_for "out_has 'pids:'" 100
  click $MUSIC_XY
  click $GAME_XY
  check "client started" wait_for "[ -s '$WORK/client/args.txt' ]" 50
  check "client folder" test "$(sed -n 1p "$WORK/client/args.txt")" = "$WORK/client"
  line=$(sed -n 2p "$WORK/client/args.txt")
  want1="updated graphicinfobin:66 animebin_mub1:007 3Ddevice:0 windowmode musicon soundoff IP:0:127.0.0.1:9030"
  want2="updated animebin_mub1:007 graphicinfobin:66 3Ddevice:0 windowmode musicon soundoff IP:0:127.0.0.1:9030"
  check "client command line ($line)" test "$line" = "$want1" -o "$line" = "$want2"
  check "setup file" cmp -s "$WORK/client/data/Quor-Setup.ini" <(printf '[DISPLAY]\r\nScreenMode=NORMAL\r\nActiveMode=0\r\nEffect=\r\n')
  shot shot-client
  rm -f "$WORK/client/args.txt"
  stop_launcher
  # An address that is no address: the start-failure alert, nothing started.
  echo '{"exe": "client/quor", "ip": "127.0.0.1; rm -rf /", "port": 9030}' > "$WORK/config.json"
  check "window shown (bad ip)" start_launcher --debug --ui "$SRC/ui"
  sleep 1
  click $GAME_XY
  check "start-failure alert" wait_for "out_has '启动失败,请检查配置和data'" 50
  check "nothing started" test ! -e "$WORK/client/args.txt"
  check "no server started for 127.0.0.1" server_gone
  ;;
*) fail "unknown scenario $SCENARIO" ;;
esac
finish
