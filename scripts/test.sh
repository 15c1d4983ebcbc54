#!/usr/bin/env bash
# Builds and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

need_packages "${BASE_PACKAGES[@]}" "${VIEW_TEST_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" \
    "${FUZZ_PACKAGES[@]}"

run_suite() {
    local preset=$1
    echo "==> Building and testing (preset $preset)"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset"
}

run_suite default
run_suite asan
# After default: the Windows build's trace is compared with the native build's.
run_suite windows

# Replays each fuzzer's committed corpus, then fuzzes from it for a bounded time; new inputs
# and any crash land in a scratch folder, not in the repository.
run_fuzzers() {
    echo "==> Building and fuzzing (preset fuzz)"
    cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz
    local fuzzer name corpus scratch
    for fuzzer in build/fuzz/bin/*_fuzzer; do
        name=$(basename "$fuzzer" _fuzzer)
        corpus=fuzz/corpus/$name
        scratch=$(mktemp -d)
        echo "==> $name: replaying $(ls "$corpus" | wc -l) corpus inputs"
        "$fuzzer" -artifact_prefix="$scratch/" "$corpus"/* 2>"$scratch/replay.log" ||
            { tail -50 "$scratch/replay.log"; exit 1; }
        echo "==> $name: fuzzing for ${FUZZ_SECONDS}s"
        # -timeout catches a hung input; it is generous because these machines are shared.
        "$fuzzer" -max_total_time="$FUZZ_SECONDS" -timeout=30 -print_final_stats=1 \
            -artifact_prefix="$scratch/" "$scratch" "$corpus" 2>"$scratch/fuzz.log" ||
            { tail -80 "$scratch/fuzz.log"; exit 1; }
        grep -E '^stat::number_of_executed_units|^Done' "$scratch/fuzz.log"
        rm -rf "$scratch"
    done
}

FUZZ_SECONDS=${FUZZ_SECONDS:-30}
run_fuzzers
