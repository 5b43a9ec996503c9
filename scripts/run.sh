#!/usr/bin/env bash
# Starts the program from the build folder, building it first only when the
# build is missing or older than a source, and installing the packages only
# when there is no build yet or the build fails without them.  Arguments go
# to the program (e.g. --db FILE).
set -euo pipefail
cd "$(dirname "$0")/.."
program=build/bin/slowlens
stamp=build/.run-stamp

sources_changed() {
    [[ ! -e $stamp ]] ||
        [[ -n $(find CMakeLists.txt import store ui cli data -newer "$stamp" -type f -print -quit) ]]
}

if [[ ! -x $program ]]; then
    bash scripts/deps.sh
    bash scripts/build.sh
    touch "$stamp"
elif sources_changed; then
    bash scripts/build.sh || { bash scripts/deps.sh && bash scripts/build.sh; }
    touch "$stamp"
fi
exec "$program" "$@"
