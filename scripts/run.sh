#!/usr/bin/env bash
# Builds Tactora and the stand-in host, then plays the built-in replay through the plugin.
# Pictures go to tactora-out/; further arguments are passed on to tactora-host.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

need_packages "${BASE_PACKAGES[@]}"
echo "==> Building (preset default)"
cmake --preset default >/dev/null
cmake --build --preset default
echo "==> Playing the built-in replay"
exec build/default/bin/tactora-host --png "$@"
