#!/usr/bin/env bash
# Set-up, build and start the program from its program folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh -DQIRA_BUILD_TESTS=OFF
exec build/program/QIRA1
