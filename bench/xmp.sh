#!/usr/bin/env bash
# A caption save into 100 JPEGs of 2-5 MB that carry Exif, XMP and IPTC, each
# program in one process over all files, timed from launch: ours is the
# program's start with its Exif and XMP plug-ins (see bench/BenchApp.h) and
# then the save road over the files as one batch, as a multi-file save runs
# them (each file flushed before its rename, the folder once at the end),
# keeping IPTC, XMP and the Exif caption in step; beside it exiv2 and
# exiftool writing the same three, followed by the flusher's flush of each
# file and then of the folder: the same durability. Before the rounds, one
# untimed run of each under strace counts the fsync and fdatasync calls (the
# peers' with the flusher's), shown in the details. Each round runs the three
# in turn on fresh copies of the files.
#
#   bench/xmp.sh [BUILD_DIR] [COUNT]   (default: $QV_BUILD_DIR or ./build, 100)
# Prints:
#   xmp_caption: ours X ms/file [LOW-HIGH] (F fsyncs), exiv2 Y [..] (F fsyncs: own + flusher's), exiftool Z [..] (..), ratio to best peer R; load ..
# Lines: xmp_caption
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
source "$here/lib/common.sh"

COUNT=${2:-$(scaled 100)}
BENCH="$BUILD_DIR/bench/xmp_caption_bench"
PIXELS="$BUILD_DIR/bench/jpeg_caption_bench"
CACHE="$QV_BENCH_CACHE/xmp-$COUNT"
CAPTION="Bench caption written by the benchmark"

need_program "$BENCH" "the xmp_caption_bench target"
need_program "$PIXELS" "the jpeg_caption_bench target"
command -v exiftool >/dev/null || { echo "exiftool is needed to make the inputs" >&2; exit 1; }

tagged_jpegs "$PIXELS" "$CACHE" "$COUNT"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-xmp-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
VALUES="$WORK/values"
need_mb "$WORK" $(($(du -sm "$CACHE" | cut -f1) * 2 + 100))
fresh_home
start_flusher

programs=(ours)
command -v exiv2 >/dev/null && programs+=(exiv2)
programs+=(exiftool)

# The command of each program writing the caption into the fresh copies:
# sets COMMAND.
command_of() {  # PROGRAM FILE...
    local program=$1
    shift
    case $program in
        ours) COMMAND=("$BENCH" --batch "$WORK/files" "$CAPTION") ;;
        exiv2) COMMAND=(exiv2 -M"set Iptc.Application2.Caption String $CAPTION"
            -M"set Xmp.dc.description lang=x-default $CAPTION"
            -M"set Exif.Image.ImageDescription Ascii $CAPTION" "$@") ;;
        exiftool) COMMAND=(exiftool -q -overwrite_original "-IPTC:Caption-Abstract=$CAPTION"
            "-XMP-dc:Description=$CAPTION" "-EXIF:ImageDescription=$CAPTION" "$WORK/files") ;;
    esac
}

caption_round() {
    local program=$1 start files
    fresh "$CACHE"/*.jpg
    files=("$WORK"/files/*.jpg)
    command_of "$program" "${files[@]}"
    start=${EPOCHREALTIME/./}
    "${COMMAND[@]}" >/dev/null 2>"$WORK/$program.err" || {
        echo "$program failed:" >&2
        cat "$WORK/$program.err" >&2
        return 1
    }
    [[ $program == ours ]] || flush_files "${files[@]}"
    record "$program" "$(ms_between "$start" "${EPOCHREALTIME/./}" "$COUNT" 2)"
}

count_flushes "$CACHE" "${programs[@]}"
values_reset "${programs[@]}"
rounds caption_round "${programs[@]}"
peers=()
for program in "${programs[@]:1}"; do peers+=("$program=$program"); done
line xmp_caption ms/file %.2f ours "${peers[@]}"
