#!/usr/bin/env bash
# The thesaurus search panel over 100,000 generated terms (100 groups of 10
# subjects of 100 terms, two synonyms each): a text typed into the panel,
# found inside words and as a word, searched without case, as whole words
# only and with case. Each time runs from the end of the pause in typing to
# the last match in the list (the search's steps and the list's refresh,
# without the idle loop's wait between steps); medians of QV_BENCH_RUNS runs
# (default 3). No other program searches this thesaurus, so there is no peer.
#
#   bench/thesaurus_search.sh [BUILD_DIR]      (default: $QV_BUILD_DIR or ./build)
# Line:
#   thesaurus_search: ours X ms (100000 terms, M matches, S steps; whole words Y ms, with case Z ms), ratio to best peer n/a
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
source "$here/lib/common.sh"

BENCH="$BUILD_DIR/bench/thesaurus_search_bench"
[[ -x "$BENCH" ]] || { echo "missing $BENCH (build the thesaurus_search_bench target)" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-thesaurus-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export QT_QPA_PLATFORM=offscreen
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data"
mkdir -p "$HOME"

value() { sed -n "s/^$1=//p" "$WORK/out"; }

for name in search whole case; do : >"$WORK/$name"; done
for ((i = 0; i < RUNS; i++)); do
    if ! "$BENCH" >"$WORK/out" 2>"$WORK/err"; then
        echo "thesaurus_search_bench failed" >&2
        cat "$WORK/err" >&2
        exit 1
    fi
    value search_ms >>"$WORK/search"
    value whole_ms >>"$WORK/whole"
    value case_ms >>"$WORK/case"
done
search=$(median %.1f <"$WORK/search")
whole=$(median %.1f <"$WORK/whole")
with_case=$(median %.1f <"$WORK/case")
echo "thesaurus_search: ours $search ms ($(value terms) terms, $(value matches) matches, $(value steps) steps; whole words $whole ms, with case $with_case ms), ratio to best peer n/a"
