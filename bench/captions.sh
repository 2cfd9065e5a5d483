#!/usr/bin/env bash
# The caption read of a folder as a gallery does it (the folder listed, every
# file's caption and status mark read) over 1,000 and 10,000 captioned JPEGs,
# next to exiv2 and exiftool printing the IPTC, XMP and Exif caption tags of
# the same files. Each program is one process over the whole folder (ours
# after the program's start with its Exif and XMP plug-ins, see
# bench/BenchApp.h), timed from launch to exit, per file, with its peak
# resident memory (GNU time's maximum resident set size); the files are in the
# page cache. The files carry what a camera and a captioning program leave,
# all saying the same: a filled Exif record (camera, exposure, GPS, a maker
# note, the caption, artist and rights) with a JPEG thumbnail, about 3 KB of
# XMP (creators, subjects, title, description, rights, place, history) and an
# IPTC block (keywords, creators, place, headline, credit, rights, caption).
# raw_caption_read makes the same read over 30 copies of a real CR2 as the
# camera left it (no XMP, no IPTC, no caption: every reader looks through the
# file for each kind and finds none), the raw files' own line;
# raw_caption_read_300 over 300 links to those copies, a desk's folder, with
# the cost of each further file beside each program (the two runs of a round
# apart, over the 270 files between them: the start taken out).
#
#   bench/captions.sh [BUILD_DIR]    (default: $QV_BUILD_DIR or ./build)
# Prints:
#   caption_read_1000: ours X ms/file [LOW-HIGH] (peak M MB), exiv2 Y [..] (peak ..), exiftool Z [..] (..), ratio to best peer R; load ..
#   caption_read_10000: ...
#   raw_caption_read: ours X ms/file [..] (peak ..), exiv2 ..., ratio to best peer R; load ..
#   raw_caption_read_300: ours X ms/file [..] (peak .., a further file F ms), exiv2 ..., ratio ..
# Lines: caption_read_1000 caption_read_10000 raw_caption_read raw_caption_read_300
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
source "$here/lib/common.sh"

BENCH="$BUILD_DIR/bench/assets_bench"
# The lines keep their names at a smaller scale; the folders have the counts.
LARGE=$(scaled 10000)
SMALL=$(scaled 1000)
ROOT="$QV_BENCH_CACHE/caption-read-camera-$LARGE"
need_program "$BENCH" "the assets_bench target"

# About 0.27 MB a file: 2.7 GB for the large folder; the small one holds
# links to its first files.
if wants caption_read_1000 caption_read_10000 && [[ ! -f "$ROOT/.complete" ]]; then
    need_mb "$QV_BENCH_CACHE" $((LARGE * 3 / 10 + 100))
    rm -rf "$ROOT"
    echo "generating $LARGE files into $ROOT/$LARGE (once)" >&2
    "$BENCH" --generate-camera "$ROOT/$LARGE" "$LARGE" 1200 900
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

# Each program under GNU time, which writes its peak memory (KB) to a file:
# the same small process start for all. A program that ends with a status
# other than 0 (exiv2 finding no caption) gets a line "Command exited with
# non-zero status N" before the figure: the figure is the line of digits.
peak=()
if [[ -x /usr/bin/time ]]; then
    peak=(/usr/bin/time -f %M -o "$WORK/peak")
else
    echo "GNU time is not installed (package time): no peak memory" >&2
fi

# One program's read of the folder; its ms/file and peak memory go to its
# values. exiv2 prints the caption tags of all three kinds (IPTC, XMP, Exif)
# of every file, as our read looks at all three.
read_round() {
    local name=$1 start peak_mb=""
    rm -f "$WORK/peak"
    start=${EPOCHREALTIME/./}
    case $name in
        ours) "${peak[@]}" "$BENCH" "$OURS_MODE" "$folder" ;;
        # exiv2 ends with 1 when it found none of the tags (raw files).
        exiv2) "${peak[@]}" exiv2 -q -g Iptc.Application2.Caption -g Xmp.dc.description \
            -g Exif.Image.ImageDescription -Pv "${files[@]}" || [[ $? == 1 && -n "$NO_CAPTIONS" ]] ;;
        exiftool) "${peak[@]}" exiftool -j -IPTC:Caption-Abstract -XMP:Description \
            -EXIF:ImageDescription "$folder" ;;
    esac >"$WORK/$name.out" 2>"$WORK/$name.err" || {
        echo "$name failed:" >&2
        cat "$WORK/$name.err" >&2
        return 1
    }
    record "$name${KEY_SUFFIX:-}" "$(ms_between "$start" "${EPOCHREALTIME/./}" "$count")"
    [[ -s "$WORK/peak" ]] &&
        peak_mb=$(awk '/^[0-9]+$/ { kb = $1 } END { if (kb != "") printf "%.1f", kb / 1024 }' "$WORK/peak")
    [[ -n "$peak_mb" ]] && record "$name-peak${KEY_SUFFIX:-}" "$peak_mb"
    if [[ $name != ours && -z "$NO_CAPTIONS" ]]; then
        local read_back
        read_back=$(grep -c "Caption of bench picture" "$WORK/$name.out" || true)
        ((read_back >= count)) || echo "$name read $read_back captions of $count" >&2
    fi
}

OURS_MODE=--captions NO_CAPTIONS=""
for name in 1000 10000; do
    wants "caption_read_$name" || continue
    count=$(scaled "$name")
    folder="$ROOT/$count"
    files=("$folder"/*.jpg)
    warm "${files[@]}"
    keys=()
    for program in ours "${peers[@]}"; do keys+=("$program" "$program-peak"); done
    values_reset "${keys[@]}"
    rounds read_round ours "${peers[@]}"
    for program in ours "${peers[@]}"; do
        printf -v "DETAIL_$program" 'peak %s MB' "$(median "$program-peak" %.1f)"
    done
    DETAILS=$DETAIL_ours line "caption_read_$name" ms/file %.3f ours exiv2=exiv2 exiftool=exiftool
done

if wants raw_caption_read raw_caption_read_300; then
    REAL_CR2=/usr/share/doc/rawtran/IMG_5952.CR2
    if [[ -f "$REAL_CR2" ]]; then
        # The folder bench/tiff.sh saves into, made alike; the large one
        # holds links to its files, ten names each (a desk's folder of
        # hundreds without hundreds of copies in the cache).
        small=$(scaled 30)
        large=$(scaled 300)
        folder="$QV_BENCH_CACHE/cr2-$small"
        if [[ ! -f "$folder/.complete" ]]; then
            rm -rf "$folder"
            mkdir -p "$folder"
            for i in $(seq -w 1 "$small"); do cp "$REAL_CR2" "$folder/IMG_$i.CR2"; done
            touch "$folder/.complete"
        fi
        many="$QV_BENCH_CACHE/cr2-links-$large"
        if [[ ! -f "$many/.complete" ]]; then
            rm -rf "$many"
            mkdir -p "$many"
            originals=("$folder"/*.CR2)
            for ((i = 0; i < large; i++)); do
                ln "${originals[i % ${#originals[@]}]}" "$many/IMG_$(printf %04d "$i").CR2"
            done
            touch "$many/.complete"
        fi
        OURS_MODE=--any-captions NO_CAPTIONS=1
        keys=()
        for program in ours "${peers[@]}"; do keys+=("$program" "$program-peak"); done
        # Both folders in every round, so that the cost of a further file
        # (the difference of the two runs over the difference of their
        # counts, the start taken out) is made of the same moments.
        for key in "${keys[@]}"; do keys+=("$key-300"); done
        values_reset "${keys[@]}"
        raw_round() {
            local name=$1
            folder="$QV_BENCH_CACHE/cr2-$small" count=$small KEY_SUFFIX=""
            files=("$folder"/*.CR2)
            read_round "$name"
            folder=$many count=$large KEY_SUFFIX=-300
            files=("$folder"/*.CR2)
            read_round "$name"
            KEY_SUFFIX=""
        }
        warm "$QV_BENCH_CACHE/cr2-$small"/*.CR2
        rounds raw_round ours "${peers[@]}"
        further() {  # PROGRAM: the cost of one further file (from the medians), in ms
            awk -v a="$(median "$1")" -v b="$(median "$1-300")" -v s="$small" -v l="$large" \
                'BEGIN { if (a == "n/a" || b == "n/a") print "n/a"; else printf "%.3f\n", (b * l - a * s) / (l - s) }'
        }
        for program in ours "${peers[@]}"; do
            printf -v "DETAIL_$program" 'peak %s MB' "$(median "$program-peak" %.1f)"
            printf -v "FURTHER_$program" %s "$(further "$program")"
            printf -v "DETAIL_${program}_300" 'peak %s MB, a further file %s ms' \
                "$(median "$program-peak-300" %.1f)" "$(further "$program")"
        done
        if wants raw_caption_read; then
            DETAILS=$DETAIL_ours line raw_caption_read ms/file %.3f ours exiv2=exiv2 exiftool=exiftool
        fi
        if wants raw_caption_read_300; then
            DETAILS=$DETAIL_ours_300 line raw_caption_read_300 ms/file %.3f ours-300 \
                exiv2=exiv2-300 exiftool=exiftool-300
            echo "raw_caption_read_300: a further file, ours over exiv2:" \
                "$(ratio "$FURTHER_ours" "${FURTHER_exiv2:-n/a}")" >&2
        fi
    else
        echo "rawtran-doc not installed: no raw_caption_read lines" >&2
    fi
fi
