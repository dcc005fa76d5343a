#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# `sysmender PATH` checks PATH at start: the real program, on the offscreen platform, is
# watched through strace until it opens the system file in the folder it was given (by
# a relative path, as a shell passes it). Usage: launch_location_test.sh BIN
set -euo pipefail
bin=$1
root=$(mktemp -d)
tracer=
# The program is killed outright: a polite SIGTERM would wait for a running check, and a
# test must not hang on a program it has finished watching.
cleanup() {
  if [[ -n $tracer ]]; then
    pkill -KILL -P "$tracer" 2>/dev/null || true
    kill -KILL "$tracer" 2>/dev/null || true
  fi
  wait 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
cd "$root"
"$bin/sysmender-samples" demo >/dev/null
target=$root/demo/original/MPC2000.SYS

QT_QPA_PLATFORM=offscreen strace -f -qq -e trace=openat -o "$root/trace" "$bin/sysmender" demo/original \
  >"$root/output" 2>&1 &
tracer=$!
# A ceiling, not a measure: the check runs on a worker thread once the window is up.
for _ in $(seq 600); do
  grep -qF "\"$target\"" "$root/trace" 2>/dev/null && break
  kill -0 "$tracer" 2>/dev/null || break
  sleep 0.1
done
if ! grep -qF "\"$target\"" "$root/trace"; then
  echo "sysmender demo/original never opened $target"
  cat "$root/output"
  exit 1
fi
echo "sysmender demo/original checked $target at start"
