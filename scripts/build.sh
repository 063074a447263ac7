#!/usr/bin/env bash
# Configures and builds into build/; the program folder is build/program.
set -euo pipefail
cd "$(dirname "$0")/.."
# Extra arguments go to the configure step (run.sh: -DQIRA_BUILD_TESTS=OFF).
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build build -j"$(nproc)"
