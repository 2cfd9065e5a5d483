#!/usr/bin/env bash
# Pictures padded past the caps of the program's walks, read as the desk
# reads a picture it lists (bench/xmp_padded_bench.cpp, the carriers of
# tests/support/QVPaddedCarriers.h): JPEGs with fill bytes or empty segments
# past the caps before an Extended XMP of 200,000 levels or of one structure
# of 50,000 fields, PNGs with empty chunks and Photoshop files with empty
# resources before the same packets, a progressive JPEG of 101 scans with
# 1,025 segments after its frame, and sound pictures padded up to the caps,
# which the toolkit walks whole. Each is read in its own process: the
# caption (asset, supplier, XMP check, toolkit) and the thumbnail (decode
# budget). The line is the slowest read of a round, with the largest peak
# resident memory of any of the processes (the program's start included).
# No peer: the figure says what a padded file can cost the desk. Run
# `xmp_padded_bench --table FOLDER` for every row.
#
#   bench/xmp_padded.sh [BUILD_DIR]      (default: $QV_BUILD_DIR or ./build)
# Prints:
#   xmp_padded_carriers: ours X ms [LOW-HIGH] (slowest: FORM, peak M MB), ratio to best peer n/a; load ..
# Lines: xmp_padded_carriers
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
source "$here/lib/common.sh"

BENCH="$BUILD_DIR/bench/xmp_padded_bench"
need_program "$BENCH" "the xmp_padded_bench target"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-xmp-padded.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
VALUES="$WORK/values"
need_mb "$WORK" 40
"$BENCH" --write "$WORK/carriers" || { echo "xmp_padded_bench could not write" >&2; exit 1; }

padded_round() {
    local out
    out=$(HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config" XDG_CACHE_HOME="$WORK/cache" \
        "$BENCH" --table "$WORK/carriers") || { echo "xmp_padded_bench failed" >&2; return 1; }
    [[ $out =~ slowest_ms=([0-9]+)\ form=([^ ]+)\ peak_mb=([0-9]+) ]] || {
        echo "xmp_padded_bench printed no result" >&2
        return 1
    }
    record ours "${BASH_REMATCH[1]}"
    echo "${BASH_REMATCH[2]}, peak ${BASH_REMATCH[3]} MB" >"$WORK/slowest"
}

if wants xmp_padded_carriers; then
    values_reset ours
    rounds padded_round ours
    DETAILS="slowest: $(cat "$WORK/slowest")" line xmp_padded_carriers ms %.0f ours
fi
exit 0
