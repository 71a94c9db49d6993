#!/usr/bin/env bash
# End-to-end runs of the real launcher window under Xvfb:
#   run.sh SCENARIO LAUNCHER DRAVO SAMPLE_DIR SRC_DIR WORK_DIR ARTIFACT_DIR
# Skips (77) where xvfb-run or xdotool is missing. Screenshots are copied to ARTIFACT_DIR.
set -u
if [ -z "${LAUNCHER_E2E_INSIDE:-}" ]; then
  for tool in xvfb-run xdotool; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
  done
  export LAUNCHER_E2E_INSIDE=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi
exec bash "$(dirname "$0")/scenarios.sh" "$@"
