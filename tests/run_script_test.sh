#!/usr/bin/env bash
# scripts/run.sh as a user runs it from a folder of their own, naming a scenario by a path
# relative to that folder: it must say which replay it plays and leave the pictures there. An
# option that chooses another mode reaches tactora-host as typed: no --png added, and the script
# says what it does, not that it plays.
# Usage: run_script_test.sh SOURCE_DIR
set -euo pipefail
root="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/plays"
echo '{"frames": 2, "snapshots": [1]}' >"$work/plays/two.json"
module="$root/build/default/bin/TactoraPlugin.so"

# name | arguments | exit status | a line the output must hold | a file it must leave ("-": none)
# | a text the output must not hold
cases=(
    "plays a scenario|--out pictures plays/two.json|0|==> Playing plays/two.json|pictures/frame-00001.png|Comparing"
    "compares two modules|--compare $module plays/two.json|0|==> Comparing $module with the plugin module on plays/two.json|-|Playing"
    "checks a scenario|--check plays/two.json|0|plays/two.json: no errors (2 frames, 0 inputs).|-|Playing"
    "writes a new play|--new fresh.json|0|fresh.json: a new play of 180 frames. Play it with|fresh.json|Playing"
    "prints its help|--help|0|Exit status:|-|Playing"
    "opens the window|--live plays/two.json|1|==> Opening the live window on plays/two.json (Esc quits)|-|--png"
)
failed=0
for row in "${cases[@]}"; do
    IFS='|' read -r name arguments status line file absent <<<"$row"
    folder="$work/run-${name// /-}"
    mkdir "$folder"
    cp -r "$work/plays" "$folder/"
    cd "$folder"
    read -r -a words <<<"$arguments"
    # No display: the live window fails to open at once instead of playing until closed.
    actual=0
    output="$(env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 timeout 300 \
        "$root/scripts/run.sh" "${words[@]}" 2>&1)" || actual=$?
    problem=""
    if [ "$status" = 0 ] && [ "$actual" -ne 0 ]; then
        problem="exit status $actual, expected 0"
    elif [ "$status" != 0 ] && [ "$actual" -eq 0 ]; then
        problem="exit status 0, expected a failure"
    elif ! grep -qxF -- "$line" <<<"$output"; then
        problem="no line \"$line\""
    elif [ "$file" != "-" ] && [ ! -f "$file" ]; then
        problem="no file $folder/$file"
    elif grep -qF -- "$absent" <<<"$output"; then
        problem="the output holds \"$absent\""
    elif [ "$file" = "-" ] && [ -e tactora-out ]; then
        problem="pictures written in $folder/tactora-out"
    fi
    if [ -n "$problem" ]; then
        echo "run.sh $arguments ($name): $problem; its output:"
        echo "$output"
        failed=1
    fi
done
exit "$failed"
