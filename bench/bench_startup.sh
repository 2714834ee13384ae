#!/usr/bin/env bash
# Start-up to the first shown window and peak memory of the tool (with --simulate) beside a
# bare Qt window, each measured as a whole process with /usr/bin/time -v. Prints the median
# wall time and the median peak resident set size of RUNS runs.
# Usage: bench/bench_startup.sh [build directory]   (RUNS=n, QT_QPA_PLATFORM=xcb under a display)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-9}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target startup_window bare_window >/dev/null

measure() {
  local name=$1 binary=$2 walls=() rss=() out
  for _ in $(seq "$runs"); do
    out=$( { /usr/bin/time -v "$binary" >/dev/null; } 2>&1 )
    walls+=("$(awk -F': ' '/Elapsed \(wall clock\)/ {split($2, t, ":"); printf "%.0f", (t[1] * 60 + t[2]) * 1000}' <<<"$out")")
    rss+=("$(awk -F': ' '/Maximum resident set size/ {print $2}' <<<"$out")")
  done
  local wall mem
  wall=$(printf '%s\n' "${walls[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}')
  mem=$(printf '%s\n' "${rss[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}')
  printf '%-28s %8s ms %10s KiB\n' "$name" "$wall" "$mem"
}

echo "platform $QT_QPA_PLATFORM, median of $runs runs: wall time to first shown window, peak RSS"
measure "bare Qt window (floor)" "$build/bench/bare_window"
measure "encoder-setup --simulate" "$build/bench/startup_window"
