#!/usr/bin/env bash
# Start-up to the first shown window and peak memory of the tool (with --simulate) beside a bare
# Qt window and a bare window with one line of text: startup_launcher starts them in turn and
# reports the medians of RUNS runs, from the launch to the first painted window, with ratios to
# the bare window. Measured on the X11 platform (under xvfb-run when no display is set) as a user
# sees it, and on the offscreen platform, whose bare window does almost nothing and so makes the
# start of the font system (any window with text pays it) weigh far more.
# Usage: bench/bench_startup.sh [build directory]   (RUNS=n)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target startup_window bare_window text_window \
  startup_launcher >/dev/null

measure=("$build/bench/startup_launcher" "${RUNS:-21}"
  "bare Qt window (floor)=$build/bench/bare_window"
  "bare window, one line of text=$build/bench/text_window"
  "encoder-setup --simulate=$build/bench/startup_window")

echo "== platform xcb"
if [ -n "${DISPLAY:-}" ]; then
  QT_QPA_PLATFORM=xcb "${measure[@]}"
elif command -v xvfb-run >/dev/null; then
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1366x768x24" "${measure[@]}"
else
  echo "(no display and no xvfb-run: skipped)"
fi
echo "== platform offscreen"
QT_QPA_PLATFORM=offscreen "${measure[@]}"
