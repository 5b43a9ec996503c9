#!/usr/bin/env bash
# Runs one libFuzzer target for a number of seconds:
#   scripts/fuzz.sh slowlog|biff|jet SECONDS [libFuzzer options...]
# Builds the targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# into ./build-fuzz, copies seeds from ../shared/fixtures into
# build-fuzz/corpus/TARGET (never into the checkout), and writes any crashing
# input to build-fuzz/artifacts/TARGET/.  Exits non-zero on a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
target="${1:?usage: scripts/fuzz.sh slowlog|biff|jet SECONDS [options]}"
seconds="${2:?usage: scripts/fuzz.sh TARGET SECONDS [options]}"
shift 2
shared="$(cd .. && pwd)/shared/fixtures"
out="$PWD/build-fuzz"

launcher=()
if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CXX=clang++ cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSLOWLENS_SANITIZE=ON -DSLOWLENS_BUILD_UI=OFF -DSLOWLENS_BUILD_TESTS=OFF \
    "${launcher[@]}" >/dev/null
cmake --build "$out" --target "fuzz_$target"

corpus="$out/corpus/$target"
artifacts="$out/artifacts/$target"
mkdir -p "$corpus" "$artifacts"
# Seeds of up to max_len bytes, copied each run (the fixtures may change).
copy_seeds() {
    local f
    for f in "$@"; do
        [ -f "$f" ] && [ "$(stat -c %s "$f")" -le "$max_len" ] || continue
        cp "$f" "$corpus/seed-$(basename "$f")"
    done
}
case "$target" in
    slowlog)
        max_len=65536
        for f in "$shared"/slowlogs/* "$shared"/hostile/*.log; do  # the start of each log
            [ -f "$f" ] && head -c "$max_len" "$f" >"$corpus/seed-$(basename "$f")"
        done
        ;;
    biff)
        max_len=262144
        copy_seeds "$shared"/xls/*.xls "$shared"/hostile/*.xls
        ;;
    jet)
        max_len=4096
        n=0
        for f in "$shared/hostile/jet-function-overflow.sql" "$shared/hostile/jet-dialect-oddities.txt" \
            fuzz/jet-seeds.sql; do
            [ -f "$f" ] || continue
            while IFS= read -r line; do
                line="${line%%->*}"
                [ -n "${line// /}" ] && [ "${line:0:1}" != "#" ] || continue
                printf '%s' "$line" >"$corpus/seed-$((n += 1))"
            done <"$f"
        done
        ;;
    *)
        echo "unknown target: $target (slowlog, biff or jet)" >&2
        exit 2
        ;;
esac
dict="fuzz/$target.dict"
[ -f "$dict" ] || dict=fuzz/sql.dict

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cd "$artifacts"
exec "$out/fuzz/fuzz_$target" "$corpus" -dict="$OLDPWD/$dict" -max_total_time="$seconds" \
    -max_len="$max_len" -timeout=20 -rss_limit_mb=2560 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$@"
