#!/usr/bin/env bash
# The XMP Toolkit's parse of packets that give as much of one shape as the
# program's XMP check lets through (formats/QVXmpNesting.h: properties in all
# and under one parent, elements and attributes, depth, bytes): top-level
# properties, structures in array items, fields as attributes, qualifiers,
# nested structures, plain array items, empty descriptions, namespaces, long
# values (bench/xmp_shapes_bench.cpp, the packets of tests/support/
# QVXmpCrashForms.h). Each round times every shape in one process, the best
# of three parses each in processor time; the line is the slowest of them,
# the worst packet a file can hand the toolkit after the check. No peer: the
# figure says what the caps allow, beside the second it is meant to stay
# under. `xmp_shapes_bench --table` prints every shape, the real packets
# near the caps and the forms over them.
#
#   bench/xmp_shapes.sh [BUILD_DIR]      (default: $QV_BUILD_DIR or ./build)
# Prints:
#   xmp_shapes_at_caps: ours X ms [LOW-HIGH] (slowest: SHAPE), ratio to best peer n/a; load ..
# Lines: xmp_shapes_at_caps
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
source "$here/lib/common.sh"

BENCH="$BUILD_DIR/bench/xmp_shapes_bench"
need_program "$BENCH" "the xmp_shapes_bench target"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-xmp-shapes.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
VALUES="$WORK/values"

shapes_round() {
    local out
    out=$("$BENCH" --at-caps) || { echo "xmp_shapes_bench failed" >&2; return 1; }
    [[ $out =~ slowest_at_caps_ms=([0-9.]+)\ shape=(.*)$ ]] || {
        echo "xmp_shapes_bench printed no result" >&2
        return 1
    }
    record ours "${BASH_REMATCH[1]}"
    echo "${BASH_REMATCH[2]}" >"$WORK/slowest"
}

if wants xmp_shapes_at_caps; then
    values_reset ours
    rounds shapes_round ours
    DETAILS="slowest: $(cat "$WORK/slowest")" line xmp_shapes_at_caps ms %.0f ours
fi
exit 0
