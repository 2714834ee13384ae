#!/usr/bin/env bash
# Several headless applies at once on one station: K = 1, 2 and 4 runs of
# `encoder-setup --simulate=4 --interface SIM000kB --apply` in parallel, each on its own simulated
# interface with its own encoder, on the real clock (ENCODER_SIMULATE_REAL_TIME=1: a simulated
# run's waits and line time then take real time, as on a real interface). Prints the wall time of
# each batch, the median of RUNS batches, against one apply alone. The runs of a batch share
# nothing but the machine, so the goal is a batch of 4 within 1.1 times one apply.
# Usage: bench/bench_parallel_apply.sh [build directory]   (RUNS=n, default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-3}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target encoder-setup >/dev/null
tool=$(realpath "$build/encoder-setup")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen LANG=C LC_ALL=C
# The simulated encoders remember what they saved across runs: every run here starts from the
# factory settings, each with a memory folder of its own, and none touches the real home.
export XDG_STATE_HOME="$work/state"
# A profile that changes the resolution, the speed and the direction of the simulated encoder
# (1024 pulses, standard): a few seconds of stores, waits and readback.
"$tool" --simulate --read 2>/dev/null | sed -e 's/"resolution": 1024/"resolution": 2048/' \
  -e 's/"maxSpeed": "[^"]*"/"maxSpeed": "8789rpm (300KHz)"/' \
  -e 's/"direction": "standard"/"direction": "inverted"/' >"$work/profile.json"

now() { date +%s.%N; }

# One batch of $1 parallel applies; prints its wall time in seconds.
batch() {
  local k=$1 start pids=() i
  start=$(now)
  for i in $(seq 1 "$k"); do
    ENCODER_SIMULATE_REAL_TIME=1 XDG_STATE_HOME="$work/state-$start-$i" "$tool" --simulate=4 --interface "SIM000${i}B" \
      --apply "$work/profile.json" >"$work/out$i" 2>&1 &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
      echo "apply $((i + 1)) of a batch of $k failed:" >&2
      cat "$work/out$((i + 1))" >&2
      exit 1
    fi
  done
  awk -v a="$(now)" -v b="$start" 'BEGIN { printf "%.3f\n", a - b }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

declare -A seconds
for k in 1 2 4; do
  for _ in $(seq 1 "$runs"); do batch "$k"; done >"$work/times$k"
  seconds[$k]=$(median <"$work/times$k")
done
printf '%-28s %8s  %s\n' "parallel applies (median of $runs)" "wall" "against one apply"
for k in 1 2 4; do
  awk -v k="$k" -v t="${seconds[$k]}" -v one="${seconds[1]}" \
    'BEGIN { printf "%-28s %7.2fs  %.2fx\n", "K = " k, t, t / one }'
done
echo "goal: K = 4 within 1.10x"
