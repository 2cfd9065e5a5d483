#!/usr/bin/env bash
# The thesaurus search panel over 100,000 generated terms (100 groups of 10
# subjects of 100 terms, two synonyms each): a text typed into the panel,
# found inside words and as a word, searched without case, as whole words
# only and with case. Each time runs from the end of the pause in typing to
# the last match in the list (the search's steps and the list's refresh,
# without the idle loop's wait between steps); medians of the rounds with the
# spread. No other program searches this thesaurus, so there is no peer.
#
#   bench/thesaurus_search.sh [BUILD_DIR]      (default: $QV_BUILD_DIR or ./build)
# Prints:
#   thesaurus_search: ours X ms [LOW-HIGH] (100000 terms, M matches, S steps; whole words Y ms [..], with case Z ms [..]), ratio to best peer n/a
# Lines: thesaurus_search
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
source "$here/lib/common.sh"

BENCH="$BUILD_DIR/bench/thesaurus_search_bench"
need_program "$BENCH" "the thesaurus_search_bench target"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-thesaurus-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
VALUES="$WORK/values"
export QT_QPA_PLATFORM=offscreen
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data"
mkdir -p "$HOME"

value() { sed -n "s/^$1=//p" "$WORK/out"; }

search_round() {
    if ! "$BENCH" >"$WORK/out" 2>"$WORK/err"; then
        echo "thesaurus_search_bench failed" >&2
        cat "$WORK/err" >&2
        exit 1
    fi
    local name
    for name in search whole case; do record "$name" "$(value "${name}_ms")"; done
}

values_reset search whole case
rounds search_round ours
DETAILS="$(value terms) terms, $(value matches) matches, $(value steps) steps; whole words $(shown whole %.1f ms), with case $(shown case %.1f ms)" \
    line thesaurus_search ms %.1f search
