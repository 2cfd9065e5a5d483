#!/usr/bin/env bash
# The caption read of a folder as a gallery does it (the folder listed, every
# file's caption and status mark read) over 1,000 and 10,000 captioned JPEGs,
# next to exiv2 and exiftool printing the IPTC, XMP and Exif caption tags of
# the same files. Each program is one process over the whole folder (ours
# after the program's start with its Exif and XMP plug-ins, see
# bench/BenchApp.h), timed from launch to exit, per file; the files are in
# the page cache. The files carry a camera-like head (Exif, a small XMP
# packet) and a caption block.
#
#   bench/captions.sh [BUILD_DIR]    (default: $QV_BUILD_DIR or ./build)
# Prints:
#   caption_read_1000: ours X ms/file [LOW-HIGH], exiv2 Y [..], exiftool Z [..], ratio to best peer R
#   caption_read_10000: ...
# Lines: caption_read_1000 caption_read_10000
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
source "$here/lib/common.sh"

BENCH="$BUILD_DIR/bench/assets_bench"
LARGE=10000
SMALL=1000
ROOT="$QV_BENCH_CACHE/caption-read"
need_program "$BENCH" "the assets_bench target"

# About 0.26 MB a file: 2.6 GB for the large folder; the small one holds
# links to its first files.
if [[ ! -f "$ROOT/.complete" ]]; then
    need_mb "$QV_BENCH_CACHE" 3000
    rm -rf "$ROOT"
    echo "generating $LARGE files into $ROOT/$LARGE (once)" >&2
    "$BENCH" --generate "$ROOT/$LARGE" "$LARGE" 1200 900
    mkdir -p "$ROOT/$SMALL"
    all=("$ROOT/$LARGE"/*.jpg)
    ln "${all[@]:0:$SMALL}" "$ROOT/$SMALL/"
    touch "$ROOT/.complete"
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-captions-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
VALUES="$WORK/values"
fresh_home

peers=()
command -v exiv2 >/dev/null && peers+=(exiv2)
command -v exiftool >/dev/null && peers+=(exiftool)

# One program's read of the folder; its ms/file goes to its values. exiv2
# prints the caption tags of all three kinds (IPTC, XMP, Exif) of every file,
# as our read looks at all three.
read_round() {
    local name=$1 start
    start=${EPOCHREALTIME/./}
    case $name in
        ours) "$BENCH" --captions "$folder" ;;
        exiv2) exiv2 -q -g Iptc.Application2.Caption -g Xmp.dc.description \
            -g Exif.Image.ImageDescription -Pv "${files[@]}" ;;
        exiftool) exiftool -j -IPTC:Caption-Abstract -XMP:Description -EXIF:ImageDescription \
            "$folder" ;;
    esac >"$WORK/$name.out" 2>"$WORK/$name.err" || {
        echo "$name failed:" >&2
        cat "$WORK/$name.err" >&2
        return 1
    }
    record "$name" "$(ms_between "$start" "${EPOCHREALTIME/./}" "$count")"
    if [[ $name != ours ]]; then
        local read_back
        read_back=$(grep -c "Caption of bench picture" "$WORK/$name.out" || true)
        ((read_back >= count)) || echo "$name read $read_back captions of $count" >&2
    fi
}

for count in "$SMALL" "$LARGE"; do
    wants "caption_read_$count" || continue
    folder="$ROOT/$count"
    files=("$folder"/*.jpg)
    warm "${files[@]}"
    values_reset ours "${peers[@]}"
    rounds read_round ours "${peers[@]}"
    DETAILS="" line "caption_read_$count" ms/file %.3f ours exiv2=exiv2 exiftool=exiftool
done
