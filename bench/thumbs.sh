#!/usr/bin/env bash
# Thumbnails of 500 JPEGs of 12 megapixels fitted into 202 x 202 and written as
# JPEG files, as whole processes: ours through the gallery's worker pool
# (thumbs_bench, one thread per core, and one thread for comparison), next to
# vipsthumbnail and ImageMagick run as many processes at once as we have
# threads (xargs -P, each process on one thread, at the lowest priority, nice
# 19, as our decoding threads run). Every program writes its thumbnails into
# files. On a busy machine lowest-priority work waits for everything else: the
# times then say more about the machine than about the programs. The files are in the page cache; each time is the
# median of QV_BENCH_RUNS runs (default 3).
#
#   bench/thumbs.sh [BUILD_DIR]      (default: $QV_BUILD_DIR or ./build)
# The last line reads:
#   thumbnails: ours X ms (N threads; 1 thread Y ms), vipsthumbnail ... (N processes), imagemagick ..., ratio to best peer R
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
source "$here/lib/common.sh"

BENCH="$BUILD_DIR/bench/thumbs_bench"
GENERATOR="$BUILD_DIR/bench/assets_bench"
COUNT=500
EDGE=202
# The gallery benchmark's inputs: made once, shared.
CACHE="$QV_BENCH_CACHE/gallery-12mp-$COUNT"
WORKERS=$(nproc)

[[ -x "$BENCH" ]] || { echo "missing $BENCH (build the thumbs_bench target)" >&2; exit 1; }
[[ -x "$GENERATOR" ]] || { echo "missing $GENERATOR (build the assets_bench target)" >&2; exit 1; }

gallery_jpegs "$GENERATOR" "$CACHE" "$COUNT"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-thumbs-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
files=("$CACHE"/*.jpg)
warm "${files[@]}"

ours_ms=$(thumbnail_times ours "$WORK/out" "$BENCH" "$CACHE" "$EDGE" 0 "$WORK/out" | median %.0f)
single_ms=$(thumbnail_times ours "$WORK/out" "$BENCH" "$CACHE" "$EDGE" 1 "$WORK/out" | median %.0f)
thumbnail_peers "$EDGE" "$WORK/out" %.0f
vips=${vips_ms:+$vips_ms ms}
magick=${im_ms:+$im_ms ms}

echo "thumbnails: ours $ours_ms ms ($WORKERS threads; 1 thread $single_ms ms), vipsthumbnail ${vips:-n/a} ($WORKERS processes), imagemagick ${magick:-n/a} ($WORKERS processes), ratio to best peer $(ratio "$ours_ms" "$vips_ms" "$im_ms")"
