#!/usr/bin/env bash
# The thesaurus of 100,000 terms (100 top-level terms, 900 below them and the
# rest one level deeper; each term with a title and two synonyms) loaded as
# the program's start does it: the start's load command hands the file to the
# loading thread and returns, the thread reads and parses it, and the module
# takes the tree in. The time is from the load command until the tree is
# complete, the median of the rounds (each a process of its own, the file
# in the page cache) with the spread; beside it how long the command kept the
# user-interface thread, the read and parse alone, and one save after a change.
# No other program reads this format, so there is no peer.
#
#   bench/thesaurus.sh [BUILD_DIR]    (default: $QV_BUILD_DIR or ./build)
# Prints:
#   thesaurus_load: ours X ms [LOW-HIGH] (100000 terms, B MB; start-up blocked S ms [..], read and parse P ms [..], save W ms [..]), ratio to best peer n/a
# Lines: thesaurus_load
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
source "$here/lib/common.sh"

BENCH="$BUILD_DIR/bench/thesaurus_bench"
TERMS=$(scaled 100000)
need_program "$BENCH" "the thesaurus_bench target"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-thesaurus-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
VALUES="$WORK/values"
need_mb "$WORK" 100
export QT_QPA_PLATFORM=offscreen
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data"
mkdir -p "$HOME" "$WORK/settings"

value() { sed -n "s/^$1=//p" "$WORK/out"; }

thesaurus_round() {
    if ! "$BENCH" "$WORK/settings" "$TERMS" >"$WORK/out" 2>"$WORK/err"; then
        echo "thesaurus_bench failed" >&2
        cat "$WORK/err" >&2
        exit 1
    fi
    (($(value terms) == TERMS)) || echo "the module holds $(value terms) of $TERMS terms" >&2
    (($(value unchanged) == 1)) || echo "a save without changes wrote the file" >&2
    local name
    for name in load blocked parse save; do record "$name" "$(value "${name}_ms")"; done
}

values_reset load blocked parse save
rounds thesaurus_round ours
megabytes=$(awk -v b="$(value bytes)" 'BEGIN { printf "%.1f", b / 1048576 }')
DETAILS="$TERMS terms, $megabytes MB; start-up blocked $(shown blocked %.1f ms), read and parse $(shown parse %.1f ms), save $(shown save %.1f ms)" \
    line thesaurus_load ms %.1f load
