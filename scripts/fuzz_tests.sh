#!/usr/bin/env bash
# Builds every libFuzzer target with clang 14 in a build directory of its own (build-fuzz), runs
# each over its seed corpus (fuzz/corpus/<name without fuzz_>/, every seed once) and then on new
# inputs for a fixed time. A target that does not build, has no seeds, or finds a fault (a crash,
# a failed check, a sanitizer report, a leak, an input that hangs) fails the run. One line per
# target. The targets are the ones the build lists (build-fuzz/fuzz/fuzz_targets.txt), so a new
# fuzz_* program in fuzz/CMakeLists.txt is run without a change here.
#
#   ENCODER_FUZZ_BUILD_DIR  build directory (build-fuzz)
#   ENCODER_FUZZ_SECONDS    time on new inputs per target (20)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_deps clang-14 libclang-rt-14-dev
dir=${ENCODER_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${ENCODER_FUZZ_SECONDS:-20}
jobs=$(nproc)
use_ccache

start=$(date +%s)
CXX=clang++-14 cmake -S . -B "$dir" -DENCODER_FUZZ=ON -DENCODER_TESTS=OFF -DENCODER_BENCH=OFF \
  "${ENCODER_LAUNCHER[@]}" >/dev/null
list="$dir/fuzz/fuzz_targets.txt"
[ -s "$list" ] || { echo "fuzzing: the build lists no fuzz target ($list)"; exit 1; }
mapfile -t targets < <(cut -d' ' -f1 "$list")
logs="$dir/fuzz/logs"
rm -rf "$logs"
mkdir -p "$logs" "$dir/fuzz/artifacts"

# Everything the targets share is built once with all cores; then each target on its own, so one
# that does not build is named and the others still run.
cmake --build "$dir" -j"$jobs" --target encoder_fuzz_devices encoder_fuzz_profiles \
  >"$logs/shared.build.log" 2>&1 || true
declare -A built
for name in "${targets[@]}"; do
  if cmake --build "$dir" -j"$jobs" --target "$name" >"$logs/$name.build.log" 2>&1; then
    built[$name]=1
  fi
done
compiled=$(date +%s)

# One target: its seeds once, then new inputs for $seconds s. Writes its line to $logs/<name>.line.
run_target() {
  local name=$1 exe=$2 seeds=fuzz/corpus/${1#fuzz_}
  local out="$logs/$name.line" work="$dir/fuzz/corpus_${1#fuzz_}"
  local common=(-timeout=10 -rss_limit_mb=2048 -artifact_prefix="$dir/fuzz/artifacts/$name-")
  if [ -z "${built[$name]:-}" ]; then
    echo "FAIL $name: does not build ($logs/$name.build.log)" >"$out"
    return
  fi
  local count
  count=$(find "$seeds" -maxdepth 1 -type f 2>/dev/null | wc -l)
  if [ "$count" -eq 0 ]; then
    echo "FAIL $name: no seed corpus in $seeds/" >"$out"
    return
  fi
  if ! "$exe" "${common[@]}" -runs=0 "$seeds" >"$logs/$name.seeds.log" 2>&1; then
    echo "FAIL $name: a seed finds a fault ($logs/$name.seeds.log)" >"$out"
    return
  fi
  # New inputs go to a working corpus in the build directory; the seeds stay as they are.
  mkdir -p "$work"
  if ! "$exe" "${common[@]}" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
      "$work" "$seeds" >"$logs/$name.run.log" 2>&1; then
    echo "FAIL $name: $count seeds ok; a new input finds a fault ($logs/$name.run.log)" >"$out"
    return
  fi
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$name.run.log")
  echo "ok   $name: $count seeds ok; ${runs:-?} inputs in ${seconds} s, no fault" >"$out"
}

# As many targets at once as there are cores: each fuzzer uses one.
for i in "${!targets[@]}"; do
  name=${targets[$i]}
  exe=$(awk -v n="$name" '$1 == n { print $2 }' "$list")
  run_target "$name" "$exe" &
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
done
wait

failed=0
for name in "${targets[@]}"; do
  line=$(cat "$logs/$name.line")
  echo "$line"
  case $line in
    FAIL*)
      failed=1
      # The fault itself, so a CI log shows it without the build directory.
      log=$(sed -n 's/.*(\(.*\))$/\1/p' <<<"$line")
      [ -f "$log" ] && grep -m 12 -E 'error:|undefined reference|ERROR|SUMMARY|Test unit written|deadly signal|ld returned' "$log" | sed 's/^/    /'
      ;;
  esac
done
done_=$(date +%s)
echo "fuzzing: ${#targets[@]} targets; build $((compiled - start)) s, runs $((done_ - compiled)) s"
exit $failed
