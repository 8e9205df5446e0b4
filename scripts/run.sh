#!/usr/bin/env bash
# Builds and runs the screen saver: on the user's X display when there is
# one; otherwise under a private Xvfb for a few seconds, saving a screenshot.
# Arguments go to the program (default /S, the full-screen viewer).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh run
bash scripts/build.sh build -DZELVARO_TESTS=OFF
args=("$@")
[ ${#args[@]} -eq 0 ] && args=(/S)
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec build/zelvaro "${args[@]}"
fi
exec 3>&-
fifo=$(mktemp -u)
Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp 3>"$fifo.num" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$fifo.num" ] && break; sleep 0.05; done
export DISPLAY=:$(head -n1 "$fifo.num")
rm -f "$fifo.num"
echo "no X display: running under Xvfb on $DISPLAY for 6 seconds"
build/zelvaro "${args[@]}" &
app=$!
sleep 6
shot="$PWD/build/screenshot.png"
build/xshot "$shot"
kill $app 2>/dev/null || true
wait $app 2>/dev/null || true
echo "screenshot saved to $shot"
