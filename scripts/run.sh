#!/usr/bin/env bash
# Builds Tactora and the stand-in host, then plays a replay through the plugin: the built-in
# one, or the scenario file given. Further arguments are passed on to tactora-host; paths in
# them are taken from the folder this is run from, where the pictures go too (tactora-out/).
# scripts/run.sh --live opens the live window on the replay instead of writing pictures.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/deps.sh"

need_packages "${BASE_PACKAGES[@]}"
echo "==> Building tactora-host and the plugin module (preset default)"
# Only what is played: the host, the plugin module and the SDK library, not the tests.
(cd "$root" && cmake --preset default >/dev/null &&
    cmake --build --preset default --target tactora-host TactoraPlugin pluginsdk)

# The scenario is the word that is neither an option nor the value of one.
scenario=""
expect_value=0
for word in "$@"; do
    if [ "$expect_value" -eq 1 ]; then
        expect_value=0
    elif [[ "$word" == -* ]]; then
        case "$word" in
            -p|--plugin|-o|--out|-t|--trace|--trace-calls|-f|--frames|-s|--snapshot|--every|--video|--benchmark)
                expect_value=1 ;;
        esac
    elif [ -z "$scenario" ]; then
        scenario="$word"
    fi
done
for word in "$@"; do
    if [ "$word" = "--live" ]; then
        echo "==> Opening the live window on ${scenario:-the built-in replay} (Esc quits)"
        exec "$root/build/default/bin/tactora-host" "$@"
    fi
done
echo "==> Playing ${scenario:-the built-in replay}"
exec "$root/build/default/bin/tactora-host" --png "$@"
