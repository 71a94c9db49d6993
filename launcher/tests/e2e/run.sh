#!/usr/bin/env bash
# End-to-end runs of the real launcher window under Xvfb:
#   run.sh SCENARIO LAUNCHER DRAVO SAMPLE_DIR SRC_DIR WORK_DIR ARTIFACT_DIR
# Skips (77) where Xvfb or xdotool is missing. Screenshots are copied to ARTIFACT_DIR.
#
# Xvfb chooses a free display itself (-displayfd) and writes its number once it accepts
# connections: picking a number from lock files and adding a cookie with xauth, as xvfb-run
# does, raced with other servers on a loaded machine and left the window without a display.
set -u
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
display_file=$(mktemp)
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; rm -f "$display_file"' EXIT
for _ in $(seq 300); do
  [ -s "$display_file" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb failed to start"; exit 1; }
  sleep 0.1
done
[ -s "$display_file" ] || { echo "Xvfb did not report its display"; exit 1; }
export DISPLAY=":$(tr -d '[:space:]' < "$display_file")"
bash "$(dirname "$0")/scenarios.sh" "$@"
exit $?
