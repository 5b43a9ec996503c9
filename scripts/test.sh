#!/usr/bin/env bash
# Installs, builds and runs every test, headless.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
bash scripts/run-ctest.sh build -j"${SLOWLENS_TEST_JOBS:-2}"
