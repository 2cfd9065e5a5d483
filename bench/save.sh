#!/usr/bin/env bash
# Caption saves as a user's Save makes them, timed as whole processes: the
# program's road (asset, supplier, save request, header writer, with the XMP
# plug-in keeping IPTC and XMP in step) next to exiv2 and exiftool writing
# the same caption into IPTC and XMP, over JPEGs of 2-5 MB (3.5 MB on
# average) that carry Exif, XMP and IPTC:
#   save_single   one process per file, over SINGLE files
#   save_batch    one process over all COUNT files (ours as a multi-file save
#                 runs them: one batch)
# Every line comes twice. As they run: exiv2 and exiftool flush nothing.
# With the same durability ("_durable"): each peer's run is followed by a
# flush of the files it wrote and of their folder. Ours is the same process
# in both lines: each file is on disk before its rename, and the folder
# before the save reports success.
#
#   bench/save.sh [BUILD_DIR]      (default: $QV_BUILD_DIR or ./build)
#   QV_BENCH_RUNS=N                runs per program (default 3; lines give medians)
# Lines:
#   save_single: ours X ms/file, exiv2 Y, exiftool Z, ratio to best peer R
#   save_single_durable: ...
#   save_batch_300: ...
#   save_batch_300_durable: ...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
source "$here/lib/common.sh"

COUNT=300
SINGLE=${QV_BENCH_SINGLE:-30}
BENCH="$BUILD_DIR/bench/xmp_caption_bench"
PIXELS="$BUILD_DIR/bench/jpeg_caption_bench"
MODULES="$BUILD_DIR/bin/Modules"
CACHE="$QV_BENCH_CACHE/save-$COUNT"
CAPTION="Bench caption written by the benchmark"

for program in "$BENCH" "$PIXELS"; do
    [[ -x "$program" ]] || { echo "missing $program (build the bench targets)" >&2; exit 1; }
done
[[ -f "$MODULES/Xmp.Module" ]] || { echo "missing $MODULES/Xmp.Module" >&2; exit 1; }
command -v exiftool >/dev/null || { echo "exiftool is needed to make the inputs" >&2; exit 1; }

tagged_jpegs "$PIXELS" "$CACHE" "$COUNT"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-save-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
need_mb "$WORK" $(( $(du -sm "$CACHE" | cut -f1) + 200 ))

# The caption edit of each program over the files given.
ours_batch() { "$BENCH" --batch "$WORK/files" "$MODULES" "$CAPTION" >/dev/null; }
ours_one() { "$BENCH" --file "$1" "$MODULES" "$CAPTION" >/dev/null; }
exiv2_edit() {
    exiv2 -M"set Iptc.Application2.Caption String $CAPTION" \
        -M"set Xmp.dc.description lang=x-default $CAPTION" "$@"
}
exiftool_edit() {
    exiftool -q -overwrite_original "-IPTC:Caption-Abstract=$CAPTION" \
        "-XMP-dc:Description=$CAPTION" "$@"
}

# batch_once PROGRAM: one run over all files; prints "AS_RUN DURABLE" in ms/file.
batch_once() {
    local start ran flushed files
    fresh "$CACHE"/*.jpg
    files=("$WORK"/files/*.jpg)
    start=$(now_ns)
    case $1 in
        ours) ours_batch ;;
        exiv2) exiv2_edit "${files[@]}" ;;
        exiftool) exiftool_edit "${files[@]}" ;;
    esac
    ran=$(now_ns)
    [[ $1 == ours ]] || flush_files_and_folders "${files[@]}"
    flushed=$(now_ns)
    echo "$(per_file "$start" "$ran" "$COUNT") $(per_file "$start" "$flushed" "$COUNT")"
}

# single_once PROGRAM: one process per file over SINGLE files, each followed
# by its flush for the durable time; prints "AS_RUN DURABLE" in ms/file.
single_once() {
    local file start end ran=0 flushed=0
    fresh "$CACHE"/*.jpg
    local files=("$WORK"/files/*.jpg)
    for file in "${files[@]:0:$SINGLE}"; do
        start=$(now_ns)
        case $1 in
            ours) ours_one "$file" ;;
            exiv2) exiv2_edit "$file" ;;
            exiftool) exiftool_edit "$file" ;;
        esac
        end=$(now_ns)
        ran=$(( ran + end - start ))
        [[ $1 == ours ]] || flush_files_and_folders "$file"
        flushed=$(( flushed + $(now_ns) - start ))
    done
    echo "$(per_file 0 "$ran" "$SINGLE") $(per_file 0 "$flushed" "$SINGLE")"
}

# measure KIND PROGRAM: medians over RUNS; prints "AS_RUN DURABLE".
measure() {
    local i
    : >"$WORK/asrun"
    : >"$WORK/durable"
    local asrun durable
    for ((i = 0; i < RUNS; i++)); do
        read -r asrun durable < <("${1}_once" "$2")
        echo "$asrun" >>"$WORK/asrun"
        echo "$durable" >>"$WORK/durable"
    done
    echo "$(median <"$WORK/asrun") $(median <"$WORK/durable")"
}

line() {  # NAME OURS EXIV2 EXIFTOOL
    echo "$1: ours $2 ms/file, exiv2 $3, exiftool $4, ratio to best peer $(ratio "$2" "$3" "$4")"
}

report() {  # KIND NAME
    local ours exiv2_r exiftool_r
    ours=$(measure "$1" ours)
    exiv2_r="n/a n/a"
    command -v exiv2 >/dev/null && exiv2_r=$(measure "$1" exiv2)
    exiftool_r=$(measure "$1" exiftool)
    set -- "$2" $ours $exiv2_r $exiftool_r
    line "$1" "$2" "$4" "$6"
    line "${1}_durable" "$3" "$5" "$7"
}

report single save_single
report batch "save_batch_$COUNT"
