#!/usr/bin/env bash
# tactora-host installed as a user installs it, into a prefix of its own, and run from another
# folder: it must find its plugin module, SDK library and font there, its man page must read
# without warnings, and its bash completion must offer its options and scenario files.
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

page="$prefix/share/man/man1/tactora-host.1"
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
echo "installed in $prefix and run from $work/elsewhere"
