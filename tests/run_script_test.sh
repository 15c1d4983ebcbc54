#!/usr/bin/env bash
# scripts/run.sh as a user runs it from a folder of their own, naming a scenario by a path
# relative to that folder: it must say which replay it plays and leave the pictures there.
# Usage: run_script_test.sh SOURCE_DIR
set -euo pipefail
root="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/plays"
echo '{"frames": 2, "snapshots": [1]}' >"$work/plays/two.json"
cd "$work"
if ! output="$("$root/scripts/run.sh" --out pictures plays/two.json 2>&1)"; then
    echo "$output"
    exit 1
fi
if ! grep -q "^==> Playing plays/two.json$" <<<"$output"; then
    echo "does not say which replay it plays:"
    echo "$output"
    exit 1
fi
if [ ! -f pictures/frame-00001.png ]; then
    echo "no picture in $work/pictures:"
    echo "$output"
    exit 1
fi
