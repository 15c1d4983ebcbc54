#!/usr/bin/env bash
# Builds Tactora and the stand-in host, then plays the built-in replay through the plugin.
# Pictures go to tactora-out/; further arguments are passed on to tactora-host.
# scripts/run.sh --live opens the live window on the built-in replay instead.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

need_packages "${BASE_PACKAGES[@]}"
echo "==> Building (preset default)"
cmake --preset default >/dev/null
cmake --build --preset default
for arg in "$@"; do
    if [ "$arg" = "--live" ]; then
        echo "==> Opening the live window (Esc quits)"
        exec build/default/bin/tactora-host "$@"
    fi
done
echo "==> Playing the built-in replay"
exec build/default/bin/tactora-host --png "$@"
