#!/usr/bin/env bash
# Caption saves of many files as a user's multi-file Save makes them, timed as
# whole processes from launch: ours is the program's start with its Exif and
# XMP plug-ins (see bench/BenchApp.h), then the save road (asset, supplier,
# save request, header writer) over all COUNT files as one batch, writing the
# caption into IPTC, XMP and the Exif caption the files have; next to it
# exiv2 and exiftool writing the same caption into the same three places, one
# process over all files, over JPEGs of 2-5 MB (3.5 MB on average) that carry
# Exif, XMP and IPTC. The line comes twice. As they run: exiv2 and exiftool
# flush nothing. With the same durability ("_durable"): after each peer
# process the flusher (started once for the run) flushes each file it wrote,
# then their folder: the system calls our save makes. Ours is the same
# process in both lines: each file is on disk before its rename, and the
# folder before the save reports success. Each round runs ours, exiv2 and
# exiftool in turn, each on fresh copies of the files.
#
#   bench/save.sh [BUILD_DIR]      (default: $QV_BUILD_DIR or ./build)
# Prints:
#   save_batch_300: ours X ms/file [LOW-HIGH], exiv2 Y [..], exiftool Z [..], ratio to best peer R; load ..
#   save_batch_300_durable: ...
# Lines: save_batch_300 save_batch_300_durable
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
source "$here/lib/common.sh"

# The line keeps its name at a smaller scale: the cache folder has the count.
NAME=300
COUNT=$(scaled "$NAME")
BENCH="$BUILD_DIR/bench/xmp_caption_bench"
PIXELS="$BUILD_DIR/bench/jpeg_caption_bench"
CACHE="$QV_BENCH_CACHE/save-$COUNT"
CAPTION="Bench caption written by the benchmark"

need_program "$BENCH" "the xmp_caption_bench target"
need_program "$PIXELS" "the jpeg_caption_bench target"
command -v exiftool >/dev/null || { echo "exiftool is needed to make the inputs" >&2; exit 1; }

tagged_jpegs "$PIXELS" "$CACHE" "$COUNT"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-save-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
VALUES="$WORK/values"
need_mb "$WORK" $(($(du -sm "$CACHE" | cut -f1) + 200))
fresh_home
start_flusher

programs=(ours)
command -v exiv2 >/dev/null && programs+=(exiv2)
programs+=(exiftool)

# The caption edit of each program over the files given.
edit() {  # PROGRAM FILE...
    local program=$1
    shift
    case $program in
        ours) "$BENCH" --batch "$WORK/files" "$CAPTION" ;;
        exiv2) exiv2 -M"set Iptc.Application2.Caption String $CAPTION" \
            -M"set Xmp.dc.description lang=x-default $CAPTION" \
            -M"set Exif.Image.ImageDescription Ascii $CAPTION" "$@" ;;
        exiftool) exiftool -q -overwrite_original "-IPTC:Caption-Abstract=$CAPTION" \
            "-XMP-dc:Description=$CAPTION" "-EXIF:ImageDescription=$CAPTION" "$@" ;;
    esac >/dev/null 2>"$WORK/$program.err" || {
        echo "$program failed:" >&2
        cat "$WORK/$program.err" >&2
        return 1
    }
}

# One round over all files in one process: as run and durable, in ms/file.
batch_round() {
    local program=$1 start ran files
    fresh "$CACHE"/*.jpg
    files=("$WORK"/files/*.jpg)
    start=${EPOCHREALTIME/./}
    edit "$program" "${files[@]}"
    ran=${EPOCHREALTIME/./}
    [[ $program == ours ]] || flush_files "${files[@]}"
    record "$program" "$(ms_between "$start" "$ran" "$COUNT" 2)"
    record "$program-durable" "$(ms_between "$start" "${EPOCHREALTIME/./}" "$COUNT" 2)"
}

if wants "save_batch_$NAME" "save_batch_${NAME}_durable"; then
    keys=()
    peers=()
    durable=()
    for program in "${programs[@]}"; do keys+=("$program" "$program-durable"); done
    values_reset "${keys[@]}"
    rounds batch_round "${programs[@]}"
    for program in "${programs[@]:1}"; do
        peers+=("$program=$program")
        durable+=("$program=$program-durable")
    done
    wants "save_batch_$NAME" && DETAILS="" line "save_batch_$NAME" ms/file %.2f ours "${peers[@]}"
    wants "save_batch_${NAME}_durable" &&
        DETAILS="" line "save_batch_${NAME}_durable" ms/file %.2f ours-durable "${durable[@]}"
fi
exit 0
