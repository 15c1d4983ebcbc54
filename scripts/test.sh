#!/usr/bin/env bash
# Builds and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

need_packages "${BASE_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"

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
