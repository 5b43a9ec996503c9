#!/usr/bin/env bash
# Installs, builds and starts the program (log.mdb lands next to the executable).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
exec ./build/ui/slowlens
