#!/usr/bin/env bash
# Makes the pictures of docs/gallery.md: each example play in scenarios/examples/ as a short,
# small GIF. tactora-host writes the play's video with --captions; FFmpeg's palettegen and
# paletteuse then make a GIF with a palette made for that clip, at 8 frames a second
# and 360 pixels wide, so that each picture stays at tens of kilobytes.
#
#   scripts/make_gallery.sh             all examples
#   scripts/make_gallery.sh NAME...     only these (e.g. side-camera)
#
# Needs the default build's tactora-host (scripts/run.sh builds it) and the ffmpeg program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/deps.sh"
need_packages ffmpeg

host="${TACTORA_HOST:-$root/build/default/bin/tactora-host}"
if [ ! -x "$host" ]; then
    echo "No $host: build it first (scripts/run.sh, or cmake --build --preset default --target tactora-host)" >&2
    exit 1
fi
if [ $# -eq 0 ]; then
    set -- $(cd "$root/scenarios/examples" && ls *.json | sed 's/\.json$//')
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$root/docs/gallery"
for name in "$@"; do
    scenario="$root/scenarios/examples/$name.json"
    gif="$root/docs/gallery/$name.gif"
    "$host" "$scenario" --quiet --captions --video "$work/$name.mp4"
    ffmpeg -loglevel error -y -i "$work/$name.mp4" \
        -vf "fps=8,scale=360:-1:flags=lanczos,split[a][b];[a]palettegen=max_colors=32:stats_mode=diff[p];[b][p]paletteuse=dither=none:diff_mode=rectangle" \
        "$gif"
    echo "==> docs/gallery/$name.gif: $(( $(stat -c %s "$gif") / 1024 )) KB"
done
