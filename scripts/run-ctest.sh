#!/usr/bin/env bash
# Runs ctest in the build folder given first (the rest goes to ctest) and
# ends with the number of tests skipped because shared fixtures under
# ../shared were missing (tests/support/fixtures.h).  Under CI such tests
# fail instead, so the count is 0 there.
set -uo pipefail
build="$1"
shift
skips="$(mktemp)"
trap 'rm -f "$skips"' EXIT
cd "$build"
SLOWLENS_FIXTURE_SKIPS="$skips" QT_QPA_PLATFORM=offscreen ctest --output-on-failure "$@"
status=$?
count="$(wc -l < "$skips")"
echo "Tests skipped for missing fixtures under ../shared: $count"
if [ "$count" -gt 0 ]; then
    sort -u "$skips" | sed 's/^/  missing: /'
fi
exit "$status"
