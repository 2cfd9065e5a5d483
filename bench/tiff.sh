#!/usr/bin/env bash
# Caption writes into 30 TIFFs of 50 MB and 30 copies of a real CR2: ours as
# one process, the program's start with its Exif and XMP plug-ins (see
# bench/BenchApp.h) and then the save road over every file as one batch, as a
# multi-file save runs them, writing the caption into IPTC, XMP and the
# TIFF's ImageDescription; beside it exiv2 and exiftool writing the same
# three in one process each, followed by the flusher's flush of each file and
# then of the folder. Our save updates these files in place, no rename (the
# new values appended and flushed, the header switched to them and flushed,
# in a TIFF the old places zeroed and flushed), so it flushes each file two
# or three times and the folder never; the peers replace the file, so theirs
# is one flush of each file and one of the folder: each side durable. Before
# the rounds, one untimed run of each under strace counts the fsync and
# fdatasync calls (the peers' with the flusher's), shown in the details.
# Whole processes from launch, per file; each round runs the three in turn on
# fresh copies of the files.
#
#   bench/tiff.sh [BUILD_DIR]      (default: $QV_BUILD_DIR or ./build)
# Prints:
#   tiff_caption: ours X ms/file [LOW-HIGH] (F fsyncs), exiv2 Y [..] (F fsyncs: own + flusher's), exiftool Z [..] (..), ratio to best peer R; load ..
#   cr2_caption: ...
# Lines: tiff_caption cr2_caption
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
source "$here/lib/common.sh"

BENCH="$BUILD_DIR/bench/tiff_caption_bench"
COUNT=$(scaled 30)
REAL_CR2=/usr/share/doc/rawtran/IMG_5952.CR2
CAPTION="Bench caption written by the benchmark"
need_program "$BENCH" "the tiff_caption_bench target"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-tiff-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
VALUES="$WORK/values"
fresh_home
start_flusher

programs=(ours)
command -v exiv2 >/dev/null && programs+=(exiv2)
command -v exiftool >/dev/null && programs+=(exiftool)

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
    fresh "$source"/*
    files=("$WORK"/files/*)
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

run() {  # NAME SOURCE: one line over the files of SOURCE
    local name=$1 program peers=()
    source=$2
    need_mb "$WORK" $(($(du -sm "$source" | cut -f1) * 2 + 100))
    count_flushes "$source" "${programs[@]}"
    values_reset "${programs[@]}"
    rounds caption_round "${programs[@]}"
    for program in "${programs[@]:1}"; do peers+=("$program=$program"); done
    line "$name" ms/file %.2f ours "${peers[@]}"
}

if wants tiff_caption; then
    TIFFS="$QV_BENCH_CACHE/tiff-$COUNT-50mb"
    if [[ ! -f "$TIFFS/.complete" ]]; then
        need_mb "$QV_BENCH_CACHE" 1700
        rm -rf "$TIFFS"
        echo "generating $COUNT TIFFs into $TIFFS (once)" >&2
        "$BENCH" --generate "$TIFFS" "$COUNT" 50
        touch "$TIFFS/.complete"
    fi
    run tiff_caption "$TIFFS"
fi

if wants cr2_caption; then
    if [[ -f "$REAL_CR2" ]]; then
        CR2S="$QV_BENCH_CACHE/cr2-$COUNT"
        if [[ ! -f "$CR2S/.complete" ]]; then
            rm -rf "$CR2S"
            mkdir -p "$CR2S"
            for i in $(seq -w 1 "$COUNT"); do cp "$REAL_CR2" "$CR2S/IMG_$i.CR2"; done
            touch "$CR2S/.complete"
        fi
        run cr2_caption "$CR2S"
    else
        echo "rawtran-doc not installed: no CR2 line" >&2
    fi
fi
exit 0
