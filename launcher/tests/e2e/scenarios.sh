#!/usr/bin/env bash
# The launcher's end-to-end scenarios, run inside an X display (see run.sh).
set -u
mkdir -p "$5"
SCENARIO=$1 LAUNCHER=$(realpath "$2") FAKE=$(realpath "$3") SRC=$(realpath "$4") WORK=$(realpath "$5")/$1
IMPORT=/usr/bin/import
rm -rf "$WORK" && mkdir -p "$WORK/srv" "$WORK/client/bin/MUB1" "$WORK/client/data"
cp "$FAKE" "$WORK/srv/dravo"
export FAKE_SERVER_LOG=$WORK/server.log
: > "$FAKE_SERVER_LOG"
FAILS=0 PASSES=0
LPID=""
pass() { PASSES=$((PASSES + 1)); echo "ok: $*"; }
fail() { FAILS=$((FAILS + 1)); echo "FAIL: $*"; }
check() { local what=$1; shift; if "$@"; then pass "$what"; else fail "$what"; fi; }
# Waits up to $2 tenths of a second for a command to succeed.
wait_for() { local cmd=$1 n=${2:-100}; for ((i = 0; i < n; i++)); do eval "$cmd" && return 0; sleep 0.1; done; return 1; }
out_has() { grep -qF -- "$1" "$WORK/out.txt"; }
log_count() { grep -c -- "$1" "$FAKE_SERVER_LOG"; }
server_pids() { pgrep -x dravo -d ' ' 2>/dev/null | tr ' ' '\n' | while read -r p; do
  [ "$(readlink "/proc/$p/exe" 2>/dev/null)" = "$WORK/srv/dravo" ] && echo "$p"; done; }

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
console_visible() { xdotool search --onlyvisible --name "$WORK/srv/dravo" >/dev/null 2>&1; }
finish() {
  [ -n "$LPID" ] && kill "$LPID" 2>/dev/null
  for p in $(server_pids); do kill -9 "$p" 2>/dev/null; done
  echo "--- launcher output"; cat "$WORK/out.txt" 2>/dev/null | head -60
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
  $IMPORT -window root "$WORK/shot.png"
  check "screenshot taken" test -s "$WORK/shot.png"
  check "no server started for 127.0.0.1" test "$(log_count start)" = 0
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
  kill "$LPID"; wait "$LPID" 2>/dev/null
  # Missing, then broken config.json: the page's alerts.
  rm -f "$WORK/config.json"
  check "window shown (no config)" start_launcher --debug --ui "$SRC/ui"
  check "missing config alert" wait_for "out_has 'error: Error: 启动失败:配置文件不存在 $WORK/config.json'" 100
  sleep 0.5
  $IMPORT -window root "$WORK/shot-missing-config.png"
  kill "$LPID"; wait "$LPID" 2>/dev/null
  echo '{"vorn": ' > "$WORK/config.json"
  check "window shown (broken config)" start_launcher --debug --ui "$SRC/ui"
  check "broken config alert" wait_for "out_has '启动失败:配置文件错误'" 100
  kill "$LPID"; wait "$LPID" 2>/dev/null
  ;;
engine)
  # No ip: the page starts the server in its console, which hides after 3 s; toggle; stop; restart.
  echo '{"vorn": "srv/dravo"}' > "$WORK/config.json"
  check "window shown" start_launcher --debug --ui "$SRC/ui"
  check "server started at page load" wait_for '[ "$(log_count start)" = 1 ]' 100
  check "server runs in its own folder" grep -q "^start [0-9]* $WORK/srv\$" "$FAKE_SERVER_LOG"
  check "console window shown" wait_for console_visible 30
  $IMPORT -window root "$WORK/shot-console.png"
  check "console hidden after 3 s" wait_for '! console_visible' 50
  click $TOGGLE_XY
  check "toggle shows the console" wait_for console_visible 20
  click $TOGGLE_XY
  check "toggle hides it again" wait_for '! console_visible' 20
  click $START_XY   # the stop button stands where the start button was
  check "stop shows the console first" wait_for console_visible 20
  check "stop makes the server shut down in order" wait_for '[ "$(log_count "orderly shutdown")" = 1 ]' 60
  check "server process ended" wait_for '[ -z "$(server_pids)" ]' 30
  sleep 1.5   # the page notices within about a second
  click $START_XY
  check "idle again: start starts a new server" wait_for '[ "$(log_count start)" = 2 ]' 50
  sleep 0.5
  kill -9 $(server_pids)
  sleep 1.8
  click $START_XY
  check "killed from outside: idle, started again" wait_for '[ "$(log_count start)" = 3 ]' 50
  sleep 0.5
  check "closing the window stops the server in order" close_launcher
  check "orderly shutdown after close" wait_for '[ "$(log_count "orderly shutdown")" = 2 ]' 60
  # A running server is adopted, not started twice; closing the launcher stops it.
  (cd "$WORK/srv" && exec setsid ./dravo > /dev/null 2>&1 &)
  check "outside server up" wait_for '[ "$(log_count start)" = 4 ]' 50
  check "window shown (adopting)" start_launcher --debug --ui "$SRC/ui"
  check "adopted" wait_for "out_has 'info:script: pids:$(server_pids)'" 100
  sleep 1.5
  check "not started twice" test "$(log_count start)" = 4
  check "close stops the adopted server" close_launcher
  check "adopted server shut down in order" wait_for '[ "$(log_count "orderly shutdown")" = 3 ]' 60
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
  rm -f "$WORK/client/args.txt"
  kill "$LPID"; wait "$LPID" 2>/dev/null
  # An address that is no address: the start-failure alert, nothing started.
  echo '{"exe": "client/quor", "ip": "127.0.0.1; rm -rf /", "port": 9030}' > "$WORK/config.json"
  check "window shown (bad ip)" start_launcher --debug --ui "$SRC/ui"
  sleep 1
  click $GAME_XY
  check "start-failure alert" wait_for "out_has '启动失败,请检查配置和data'" 50
  check "nothing started" test ! -e "$WORK/client/args.txt"
  ;;
*) fail "unknown scenario $SCENARIO" ;;
esac
finish
