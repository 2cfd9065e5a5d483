#!/usr/bin/env bash
# The caption read of a folder as a gallery does it (the folder listed, every
# file's caption and status mark read) over 1,000 and 10,000 captioned JPEGs,
# next to exiv2 and exiftool printing the IPTC, XMP and Exif caption tags of
# the same files. Each program runs as a process of its own over the whole
# folder; the times are wall clock per file from start to exit, medians of
# several runs taken in turns, with the files in the page cache. The files carry a camera-like head (Exif, a small
# XMP packet) and a caption block; the program reads them without its XMP
# plug-in, as a desk without it does.
#
#   bench/captions.sh [BUILD_DIR]    (default: $QV_BUILD_DIR or ./build)
#   QV_BENCH_RUNS=N                  runs per program (default 3)
# Lines:
#   caption_read_1000: ours X ms/file, exiv2 Y, exiftool Z, ratio to best peer R
#   caption_read_10000: ...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
source "$here/lib/common.sh"

BENCH="$BUILD_DIR/bench/assets_bench"
LARGE=10000
SMALL=1000
ROOT="$QV_BENCH_CACHE/caption-read"
[[ -x "$BENCH" ]] || { echo "missing $BENCH (build the assets_bench target)" >&2; exit 1; }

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

# run_once NAME COUNT COMMAND...: appends one run's ms/file to $WORK/NAME.times;
# its output is in $WORK/NAME.out.
run_once() {
    local name=$1 count=$2 start end
    shift 2
    start=$(now_ns)
    if ! "$@" >"$WORK/$name.out" 2>"$WORK/$name.err"; then
        echo "failed: $1" >&2
        cat "$WORK/$name.err" >&2
        return 1
    fi
    end=$(now_ns)
    per_file "$start" "$end" "$count" >>"$WORK/$name.times"
    echo >>"$WORK/$name.times"
}

check_read() {  # NAME COUNT: every caption must have been read
    local read_back
    read_back=$(grep -c "Caption of bench picture" "$WORK/$1.out" || true)
    (( read_back >= $2 )) || echo "$1 read $read_back captions of $2" >&2
}

has_exiv2=false has_exiftool=false
command -v exiv2 >/dev/null && has_exiv2=true
command -v exiftool >/dev/null && has_exiftool=true

# The programs take turns run by run, so that a busy moment of a shared
# machine falls on all of them alike. exiv2 prints the caption tags of all
# three kinds (IPTC, XMP, Exif) of every file, as our read looks at all three.
for count in "$SMALL" "$LARGE"; do
    folder="$ROOT/$count"
    files=("$folder"/*.jpg)
    warm "${files[@]}"
    rm -f "$WORK"/*.times
    for ((i = 0; i < RUNS; i++)); do
        run_once ours "$count" "$BENCH" --captions "$folder"
        if $has_exiv2; then
            run_once exiv2 "$count" exiv2 -q -g Iptc.Application2.Caption -g Xmp.dc.description \
                -g Exif.Image.ImageDescription -Pv "${files[@]}"
        fi
        if $has_exiftool; then
            run_once exiftool "$count" exiftool -j -IPTC:Caption-Abstract -XMP:Description \
                -EXIF:ImageDescription "$folder"
        fi
    done
    ours=$(median <"$WORK/ours.times")
    exiv2_ms=n/a
    exiftool_ms=n/a
    if $has_exiv2; then
        exiv2_ms=$(median <"$WORK/exiv2.times")
        check_read exiv2 "$count"
    fi
    if $has_exiftool; then
        exiftool_ms=$(median <"$WORK/exiftool.times")
        check_read exiftool "$count"
    fi
    echo "caption_read_$count: ours $ours ms/file, exiv2 $exiv2_ms, exiftool $exiftool_ms, ratio to best peer $(ratio "$ours" "$exiv2_ms" "$exiftool_ms")"
done
