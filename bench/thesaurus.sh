#!/usr/bin/env bash
# The thesaurus of 100,000 terms (100 top-level terms, 900 below them and the
# rest one level deeper; each term with a title and two synonyms) loaded as
# the program's start does it: the start's load command hands the file to the
# loading thread and returns, the thread reads and parses it, and the module
# takes the tree in. The time is from the load command until the tree is
# complete, the median of several runs (each a process of its own, the file
# in the page cache); beside it how long the command kept the user-interface
# thread, the read and parse alone, and one save after a change. No other
# program reads this format, so there is no peer.
#
#   bench/thesaurus.sh [BUILD_DIR]    (default: $QV_BUILD_DIR or ./build)
#   QV_BENCH_RUNS=N                   runs (default 3)
# Line:
#   thesaurus_load: ours X ms (100000 terms, B MB; start-up blocked S ms, read and parse P ms, save W ms), ratio to best peer n/a
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
source "$here/lib/common.sh"

BENCH="$BUILD_DIR/bench/thesaurus_bench"
TERMS=100000
[[ -x "$BENCH" ]] || { echo "missing $BENCH (build the thesaurus_bench target)" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-thesaurus-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
need_mb "$WORK" 100
export QT_QPA_PLATFORM=offscreen
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data"
mkdir -p "$HOME" "$WORK/settings"

value() { sed -n "s/^$1=//p" "$WORK/out"; }
for name in load blocked parse save; do : >"$WORK/$name"; done
for ((i = 0; i < RUNS; i++)); do
    if ! "$BENCH" "$WORK/settings" "$TERMS" >"$WORK/out" 2>"$WORK/err"; then
        echo "thesaurus_bench failed" >&2
        cat "$WORK/err" >&2
        exit 1
    fi
    (( $(value terms) == TERMS )) || echo "the module holds $(value terms) of $TERMS terms" >&2
    (( $(value unchanged) == 1 )) || echo "a save without changes wrote the file" >&2
    value load_ms >>"$WORK/load"
    value blocked_ms >>"$WORK/blocked"
    value parse_ms >>"$WORK/parse"
    value save_ms >>"$WORK/save"
done
megabytes=$(awk -v b="$(value bytes)" 'BEGIN { printf "%.1f", b / 1048576 }')
echo "thesaurus_load: ours $(median %.1f <"$WORK/load") ms ($TERMS terms, $megabytes MB; start-up blocked $(median %.1f <"$WORK/blocked") ms, read and parse $(median %.1f <"$WORK/parse") ms, save $(median %.1f <"$WORK/save") ms), ratio to best peer n/a"
