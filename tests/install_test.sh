#!/usr/bin/env bash
# tactora-host installed as a user installs it, into a prefix of its own, and run from another
# folder: it must find its plugin module, SDK library and font there, its man page must read
# without warnings, its bash completion must offer its options and scenario files, its docs'
# links and pictures and its examples' schema must be where they point, and its Debian package
# must pass lintian without an error or a warning.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
fail() {
    echo "$*" >&2
    exit 1
}

cmake --install "$build" --prefix "$prefix" --component host >"$work/install.log" ||
    { cat "$work/install.log"; fail "cmake --install failed"; }
host="$prefix/bin/tactora-host"
[ -x "$host" ] || fail "no $host"

mkdir "$work/elsewhere"
cd "$work/elsewhere"
echo '{"frames": 3, "snapshots": [2]}' >my.json
output=$("$host" --check my.json 2>&1) || fail "tactora-host --check failed: $output"
[ "$output" = "my.json: no errors (3 frames, 0 inputs)." ] || fail "unexpected --check output: $output"
if "$host" --help | grep -q -- '--png'; then
    "$host" my.json --png --out pictures --quiet || fail "tactora-host --png failed"
    [ -s pictures/frame-00002.png ] || fail "no picture written in $work/elsewhere/pictures"
fi

page="$prefix/share/man/man1/tactora-host.1.gz"
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l $page failed"
[ -z "$warnings" ] || fail "man -l $page warns: $warnings"
MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q -- '--check' || fail "the man page lists no --check"

# The completion as bash runs it: the words so far, the cursor in the last one.
complete_words() {
    PATH="$prefix/bin:$PATH" bash -c '
        source "$1"; shift
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
        _tactora_host
        printf "%s\n" "${COMPREPLY[@]}"' _ "$prefix/share/bash-completion/completions/tactora-host" "$@"
}
completions=$(complete_words tactora-host --fr)
[ "$completions" = "--frames" ] || fail "tactora-host --fr<TAB> offers: $completions"
mkdir plays
touch plays/a.json plays/notes.txt
completions=$(complete_words tactora-host plays/)
[ "$completions" = "plays/a.json" ] || fail "tactora-host plays/<TAB> offers: $completions"
# Every link and picture of the installed docs leads to an installed file; every page the README
# names is there.
docs="$prefix/share/doc/tactora-host"
for page in README.md docs/compare.md docs/gallery.md docs/robustness.md docs/dll.md \
    docs/performance.md docs/scenario.md docs/trace.md; do
    [ -s "$docs/$page" ] || fail "no $docs/$page"
done
grep -q '^Exit statuses: 0 done' "$docs/docs/robustness.md" || fail "$docs/docs/robustness.md: no exit statuses"
while IFS= read -r -d '' page; do
    # Markdown links and pictures: ](target) or ](target#anchor), web addresses left aside.
    while IFS= read -r target; do
        target="${target%%#*}"
        [ -z "$target" ] && continue
        [ -e "$(dirname "$page")/$target" ] ||
            fail "${page#"$prefix"/}: the link $target leads to no installed file"
    done < <(grep -o '](\([^)]*\))' "$page" | sed 's/^](//; s/)$//' | grep -v -E '^(https?|mailto):')
done < <(find "$docs" -name '*.md' -print0)

# An example's $schema, taken from where the example is installed, is the installed schema.
examples=0
while IFS= read -r -d '' scenario; do
    schema=$(sed -n 's/^ *"\$schema": *"\([^"]*\)".*/\1/p' "$scenario")
    [ -z "$schema" ] && continue
    examples=$((examples + 1))
    [ -s "$(dirname "$scenario")/$schema" ] ||
        fail "${scenario#"$prefix"/}: its \$schema $schema is not installed there"
done < <(find "$prefix/share/tactora-host/scenarios" -name '*.json' -print0)
[ "$examples" -gt 0 ] || fail "no installed example names its schema"

# The Debian package of this build, checked as Debian checks packages.
command -v lintian >/dev/null || fail "lintian is not installed (scripts/deps.sh)"
cpack -G DEB --config "$build/CPackConfig.cmake" -D CPACK_OUTPUT_FILE_PREFIX="$work/deb" \
    >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
deb=$(find "$work/deb" -name '*.deb' | head -n 1)
[ -n "$deb" ] || { cat "$work/cpack.log"; fail "cpack wrote no .deb"; }
report=$(lintian --fail-on error,warning --display-level '>=warning' "$deb" 2>&1) ||
    fail "lintian $deb: $report"
echo "installed in $prefix and run from $work/elsewhere; $(basename "$deb") passes lintian"
