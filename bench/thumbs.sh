#!/usr/bin/env bash
# Thumbnails of 500 JPEGs of 12 megapixels fitted into 202 x 202 and written as
# JPEG files, as whole processes from launch: ours is the program's start (see
# bench/BenchApp.h) and then the gallery's worker pool (thumbs_bench, one
# thread per core); next to it vipsthumbnail and ImageMagick (mogrify), each
# given the files in as few processes as the same number of threads allows:
# one process per thread, each on one thread and a list of its share of the
# files (xargs -P -n), at the lowest priority (nice 19) as our decoding threads
# run. Every program writes its thumbnails into files. On a busy machine
# lowest-priority work waits for everything else: the times then say more
# about the machine than about the programs. The files are in the page cache;
# each round runs the three in turn.
#
#   bench/thumbs.sh [BUILD_DIR]      (default: $QV_BUILD_DIR or ./build)
# Prints:
#   thumbnails: ours X ms [LOW-HIGH] (N threads), vipsthumbnail Y [..] (N processes of one thread), imagemagick Z [..] (..), ratio to best peer R; load ..
# Lines: thumbnails
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
source "$here/lib/common.sh"

BENCH="$BUILD_DIR/bench/thumbs_bench"
GENERATOR="$BUILD_DIR/bench/assets_bench"
COUNT=$(scaled 500)
EDGE=202
# The gallery benchmark's inputs: made once, shared.
CACHE="$QV_BENCH_CACHE/gallery-12mp-$COUNT"
WORKERS=$(nproc)

need_program "$BENCH" "the thumbs_bench target"
need_program "$GENERATOR" "the assets_bench target"
gallery_jpegs "$GENERATOR" "$CACHE" "$COUNT"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-thumbs-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
VALUES="$WORK/values"
fresh_home
files=("$CACHE"/*.jpg)
warm "${files[@]}"
find_mogrify

programs=(ours)
command -v vipsthumbnail >/dev/null && programs+=(vipsthumbnail)
[[ -n "$MOGRIFY" ]] && programs+=(imagemagick)

thumbnail_round() {
    local start
    if [[ $1 == ours ]]; then
        rm -rf "$WORK/out"
        mkdir -p "$WORK/out"
        start=${EPOCHREALTIME/./}
        "$BENCH" "$CACHE" "$EDGE" 0 "$WORK/out" >"$WORK/ours.out" 2>"$WORK/ours.err"
        record ours "$(ms_between "$start" "${EPOCHREALTIME/./}" 1 0)"
        grep -qx "thumbnails=$COUNT" "$WORK/ours.out" || echo "ours: $(cat "$WORK/ours.out")" >&2
    else
        thumbnail_peer "$1" "$EDGE" "$WORK/out"
    fi
}

values_reset "${programs[@]}"
rounds thumbnail_round "${programs[@]}"
# The pool's own count of its threads, so both sides are seen to have as many.
threads=$(sed -n 's/^workers \([0-9]*\).*/\1/p' "$WORK/ours.err")
batches="$(batch_processes) processes of one thread, $(batch_share) files each"
DETAIL_vipsthumbnail=$batches DETAIL_imagemagick=$batches \
    DETAILS="${threads:-?} threads" line thumbnails ms %.0f ours \
    "vipsthumbnail=vipsthumbnail" "imagemagick=imagemagick"
