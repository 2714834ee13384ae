#!/usr/bin/env bash
# Builds the whole suite with AddressSanitizer, UndefinedBehaviorSanitizer and leak detection
# (ENCODER_SANITIZE) in its own build directory and runs it. Any report fails the test it came
# from, so a green run means no report. Leak suppressions: scripts/sanitizer/lsan.supp.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_deps
use_ccache
dir=${ENCODER_SANITIZE_BUILD_DIR:-build-asan}
start=$(date +%s)
# Optimised a little and with line tables only: the reports keep file and line, the build
# and the run stay short.
cmake -S . -B "$dir" "${ENCODER_LAUNCHER[@]}" -DENCODER_SANITIZE=ON -DENCODER_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
cmake --build "$dir" -j"$(nproc)"
built=$(date +%s)
(cd "$dir" && ctest --output-on-failure -j"$(nproc)")
done_=$(date +%s)
echo "sanitizer build: $((built - start)) s, suite: $((done_ - built)) s"
