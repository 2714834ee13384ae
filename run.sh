#!/usr/bin/env bash
# Builds the tool and starts it. Options go to the tool: --simulate, --trace FILE, --help.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
ensure_deps
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target encoder-setup
exec build/encoder-setup "$@"
