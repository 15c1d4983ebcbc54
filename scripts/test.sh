#!/usr/bin/env bash
# Builds and runs the test suites.
#
#   scripts/test.sh                 everything, in this order: default, asan, clang, windows
#                                   (under Wine), release (each benchmark once, briefly), format
#                                   (clang-format) and fuzz
#   scripts/test.sh STEP...         only the steps named, e.g. scripts/test.sh default asan
#
# Steps: default, asan, clang (build and test the preset), windows (build, and test under Wine;
# its traces are compared with the default build's, which it builds first when missing),
# release (build, then run each benchmark once), format (clang-format --dry-run on every C++
# file) and fuzz (replay each fuzzer's corpus, then fuzz for FUZZ_SECONDS, 30, per fuzzer).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

ALL_STEPS=(default asan clang windows release format fuzz)
if [ $# -eq 0 ]; then
    steps=("${ALL_STEPS[@]}")
else
    steps=("$@")
fi

packages=("${BASE_PACKAGES[@]}")
for step in "${steps[@]}"; do
    step_start=$SECONDS
    case $step in
    default) packages+=("${VIEW_TEST_PACKAGES[@]}") ;;
    asan | release) ;;
    clang) packages+=("${CLANG_PACKAGES[@]}" "${VIEW_TEST_PACKAGES[@]}") ;;
    fuzz) packages+=("${CLANG_PACKAGES[@]}") ;;
    windows) packages+=("${WINDOWS_PACKAGES[@]}") ;;
    format) packages+=("${FORMAT_PACKAGES[@]}") ;;
    *)
        echo "scripts/test.sh: unknown step '$step' (steps: ${ALL_STEPS[*]})" >&2
        exit 2
        ;;
    esac
done
need_packages "${packages[@]}"

run_suite() {
    local preset=$1
    echo "==> Building and testing (preset $preset)"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset"
}

run_windows() {
    # The Windows build's traces are compared with the native build's.
    if [ ! -x build/default/bin/tactora-host ]; then
        echo "==> Building the default preset for the trace comparison"
        cmake --preset default >/dev/null
        cmake --build --preset default --target tactora-host TactoraPlugin
    fi
    run_suite windows
}

# Each benchmark once and briefly, so that none can rot unnoticed; the figures mean nothing.
run_benchmarks() {
    echo "==> Building the release preset and running each benchmark once"
    cmake --preset release >/dev/null
    cmake --build --preset release --target benchmarks # the test programs are not run here
    local bench
    for bench in build/release/bin/*_bench; do
        echo "==> $(basename "$bench")"
        "$bench" --benchmark_min_time=0.01
    done
}

check_format() {
    echo "==> Checking the format of every C++ file (clang-format)"
    git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
    echo "==> Format: clean"
}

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
start=$SECONDS
for step in "${steps[@]}"; do
    step_start=$SECONDS
    case $step in
    default | asan | clang) run_suite "$step" ;;
    windows) run_windows ;;
    release) run_benchmarks ;;
    format) check_format ;;
    fuzz) run_fuzzers ;;
    esac
    echo "==> Step $step: $((SECONDS - step_start)) s"
done
echo "==> Done: ${steps[*]} in $((SECONDS - start)) s"
