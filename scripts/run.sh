#!/usr/bin/env bash
# Builds Tactora and the stand-in host, then plays a replay through the plugin: the built-in
# one, or the scenario file given, writing its pictures (--png). Further arguments are passed on
# to tactora-host as typed; paths in them are taken from the folder this is run from, where the
# pictures go too (tactora-out/). An option that chooses another mode (--live, --compare,
# --check, --new, --help, --version) runs that mode instead, without --png.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/deps.sh"

need_packages "${BASE_PACKAGES[@]}"
echo "==> Building tactora-host and the plugin module (preset default)"
# Only what is played: the host, the plugin module and the SDK library, not the tests.
(cd "$root" && cmake --preset default >/dev/null &&
    cmake --build --preset default --target tactora-host TactoraPlugin pluginsdk)

# The scenario is the word that is neither an option nor the value of one; the mode is the
# first option that chooses one.
scenario=""
mode=""
compared=""
expect_value=""
for word in "$@"; do
    if [ -n "$expect_value" ]; then
        [ "$expect_value" = "--compare" ] && compared="$word"
        expect_value=""
    elif [[ "$word" == -* ]]; then
        case "$word" in
            -p|--plugin|-o|--out|-t|--trace|--trace-calls|-f|--frames|-s|--snapshot|--every|\
            --video|--video-quality|--benchmark|--record|--report|--report-frames)
                expect_value="$word" ;;
            --compare|--new)
                expect_value="$word"
                mode="${mode:-$word}" ;;
            --compare=*)
                compared="${word#--compare=}"
                mode="${mode:---compare}" ;;
            --new=*)
                mode="${mode:---new}" ;;
            --live|--check|-h|--help|--version)
                mode="${mode:-$word}" ;;
        esac
    elif [ -z "$scenario" ]; then
        scenario="$word"
    fi
done
host="$root/build/default/bin/tactora-host"
case "$mode" in
    --live)
        echo "==> Opening the live window on ${scenario:-the built-in default replay} (Esc quits)"
        exec "$host" "$@" ;;
    --compare)
        echo "==> Comparing ${compared:-the baseline} with the plugin module on ${scenario:-the built-in default replay}"
        exec "$host" "$@" ;;
    --check)
        echo "==> Checking ${scenario:-the built-in default replay}"
        exec "$host" "$@" ;;
    "")
        echo "==> Playing ${scenario:-the built-in default replay}"
        exec "$host" --png "$@" ;;
    *)
        exec "$host" "$@" ;;
esac
