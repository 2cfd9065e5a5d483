#!/usr/bin/env bash
# A caption save into 100 JPEGs of 2-5 MB that carry Exif, XMP and IPTC,
# through the program's save road with the XMP plug-in (IPTC and XMP kept in
# step), beside exiv2 and exiftool writing the same caption into IPTC and XMP
# in one process each, each followed by a flush of the files. The Exif of the
# files is carried through (the Exif module object needs the whole program).
#
#   bench/xmp.sh [BUILD_DIR] [COUNT]   (default: $QV_BUILD_DIR or ./build, 100)
# The last line reads:
#   xmp_caption: ours X ms/file, exiv2 Y, exiftool Z, ratio to best peer R
set -euo pipefail

BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
COUNT=${2:-100}
BENCH="$BUILD_DIR/bench/xmp_caption_bench"
PIXELS="$BUILD_DIR/bench/jpeg_caption_bench"
MODULES="$BUILD_DIR/bin/Modules"
CACHE="${QV_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-bench}/xmp-$COUNT"
CAPTION="Bench caption written by the benchmark"

for program in "$BENCH" "$PIXELS"; do
    [[ -x "$program" ]] || { echo "missing $program (build the bench targets)" >&2; exit 1; }
done
[[ -f "$MODULES/Xmp.Module" ]] || { echo "missing $MODULES/Xmp.Module" >&2; exit 1; }
command -v exiftool >/dev/null || { echo "exiftool is needed to make the inputs" >&2; exit 1; }

need_mb() {
    local folder=$1 want=$2 have
    mkdir -p "$folder"
    have=$(df -Pm "$folder" | awk 'NR==2 {print $4}')
    if (( have < want )); then echo "need $want MB free in $folder, have $have" >&2; exit 1; fi
}

if [[ ! -f "$CACHE/.complete" ]]; then
    need_mb "$(dirname "$CACHE")" $(( COUNT * 6 + 100 ))
    rm -rf "$CACHE"
    echo "generating $COUNT files into $CACHE (once)" >&2
    "$PIXELS" --generate "$CACHE" "$COUNT"
    # Every form another program leaves: Exif, XMP and IPTC.
    exiftool -q -overwrite_original -Exif:ImageDescription="old caption" -Exif:Artist="Ana" \
        -Exif:Make=Bench -Exif:Model=Camera -XMP-dc:Description="old caption" \
        -XMP-dc:Creator="Ana" -XMP-photoshop:City=Bonn -XMP-xmp:Rating=3 \
        -IPTC:Caption-Abstract="old caption" -IPTC:By-line="Ana" -IPTC:City=Bonn \
        -IPTC:Keywords=one -IPTC:Keywords=two "$CACHE"
    touch "$CACHE/.complete"
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-xmp-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
need_mb "$WORK" $(( $(du -sm "$CACHE" | cut -f1) * 2 + 100 ))

fresh() {  # an untimed fresh copy, flushed so no earlier write is pending
    rm -rf "$WORK/files"
    mkdir -p "$WORK/files"
    cp "$CACHE"/*.jpg "$WORK/files/"
    sync -f "$WORK/files"
}

now_ns() { date +%s%N; }
ms_per_file() { awk -v a="$1" -v b="$2" -v n="$COUNT" 'BEGIN { printf "%.2f", (b - a) / 1e6 / n }'; }

fresh
ours=$("$BENCH" --caption "$WORK/files" "$MODULES" "$CAPTION" | sed -n 's/^ms_per_file=//p')

exiv2_ms=n/a
if command -v exiv2 >/dev/null; then
    fresh
    start=$(now_ns)
    exiv2 -M"set Iptc.Application2.Caption String $CAPTION" \
        -M"set Xmp.dc.description lang=x-default $CAPTION" "$WORK"/files/*.jpg
    sync "$WORK"/files/*.jpg "$WORK/files"
    exiv2_ms=$(ms_per_file "$start" "$(now_ns)")
fi

fresh
start=$(now_ns)
exiftool -q -overwrite_original "-IPTC:Caption-Abstract=$CAPTION" "-XMP-dc:Description=$CAPTION" \
    "$WORK/files"
sync "$WORK"/files/*.jpg "$WORK/files"
exiftool_ms=$(ms_per_file "$start" "$(now_ns)")

best=$(printf '%s\n' "$exiv2_ms" "$exiftool_ms" | grep -v n/a | sort -g | head -1 || true)
ratio=n/a
[[ -n "$best" && -n "$ours" ]] && ratio=$(awk -v a="$ours" -v b="$best" 'BEGIN { printf "%.2f", a / b }')
echo "xmp_caption: ours ${ours:-n/a} ms/file, exiv2 $exiv2_ms, exiftool $exiftool_ms, ratio to best peer $ratio"
