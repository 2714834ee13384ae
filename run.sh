#!/usr/bin/env bash
# Builds the tool and starts it. Options go to the tool: --simulate, --trace FILE, --help.
# Installs only what the tool needs; the tests' packages come with ./test.sh.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
ensure_run_deps
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENCODER_TESTS=OFF -DENCODER_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target encoder-setup
exec build/encoder-setup "$@"
