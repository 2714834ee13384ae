#!/usr/bin/env bash
# Builds the tool and runs every test (CTest, each test case in its own process).
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
ensure_deps
use_ccache
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENCODER_TESTS=ON -DENCODER_BENCH=ON "${ENCODER_LAUNCHER[@]}"
cmake --build build -j"$(nproc)"
cd build
ctest --output-on-failure -j"$(nproc)" -LE sweep  # the fault sweep: .ci/run runs it on its own
