#!/usr/bin/env bash
# Caption saves of many files through the save road under the editor, timed
# as whole processes from launch: ours is the program's start with its Exif
# and XMP plug-ins (see bench/BenchApp.h), then for each of the COUNT files
# its asset made, the caption set in its caption record and the asset saved
# through its supplier (save request, header writer, safe rewrite), all files
# as one batch whose commits go in groups as a multi-file save's do, writing
# the caption into IPTC, XMP and the Exif caption the files have
# (bench/BenchCaptionRoad.cpp). No gallery, no editor and no confirmation:
# the user's own multi-picture save and batch insert, which go through the
# editor, are the lines of bench/editor_save.sh, which give their time over
# this road's on the same files. Next to it exiv2 and exiftool writing the
# same caption into the same three places, one process over all files, over
# JPEGs of 2-5 MB (3.5 MB on average) that carry Exif, XMP and IPTC. The line comes twice. As they run: exiv2 and exiftool
# flush nothing. With the same durability ("_durable"): after each peer
# process the flusher (started once for the run) flushes each file it wrote,
# then their folder: the system calls our save makes. Ours is the same
# process in both lines: each file is on disk before its rename, and the
# folder before the save reports success. Each round runs ours, exiv2 and
# exiftool in turn, each on fresh copies of the files.
# The small lines make the same durable save over 1,000 and 10,000 JPEGs of
# about 90 KB that carry what a camera and a captioning program leave (a
# filled Exif record with a thumbnail, about 3 KB of XMP, IPTC; the files of
# bench/captions.sh at 672 x 504), where the save's fixed cost per file counts
# rather than the copy of the picture; the 10,000 line also gives each
# program's cost per file over its cost in the 1,000 line, which stays near 1
# where nothing grows with the batch.
# The 1,000 line runs twice: in the benchmark's folder (TMPDIR), and as
# save_batch_small_1000_durable_journaled on a journaled ext4, where each
# flush waits for a journal commit: a folder on one named by
# QV_BENCH_JOURNALED_DIR, else a loop file made with mkfs.ext4 and mounted
# for the run (as root, or with sudo without a password); where neither can
# be had, the script says why and leaves the line out. Each line names the
# file system it was taken on.
#
#   bench/save.sh [BUILD_DIR]      (default: $QV_BUILD_DIR or ./build)
# Prints:
#   save_batch_300: ours X ms/file [LOW-HIGH], exiv2 Y [..], exiftool Z [..], ratio to best peer R; load ..
#   save_batch_300_durable: ...
#   save_batch_small_1000_durable: ours X ms/file [LOW-HIGH] (on FS), exiv2 ..., ratio to best peer R; load ..
#   save_batch_small_1000_durable_journaled: the same on a journaled ext4
#   save_batch_small_10000_durable: ours X ms/file [..] (Q of the 1000 line's per file), ...
# Lines: save_batch_300 save_batch_300_durable save_batch_small_1000_durable save_batch_small_1000_durable_journaled save_batch_small_10000_durable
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

LARGE_WANTED=""
wants "save_batch_$NAME" "save_batch_${NAME}_durable" && LARGE_WANTED=1
SMALL_WANTED=""
wants save_batch_small_1000_durable save_batch_small_1000_durable_journaled \
    save_batch_small_10000_durable && SMALL_WANTED=1
# Asking for the small line gives it on both file systems.
JOURNALED_WANTED=""
wants save_batch_small_1000_durable save_batch_small_1000_durable_journaled && JOURNALED_WANTED=1

[[ -n "$LARGE_WANTED" ]] && tagged_jpegs "$PIXELS" "$CACHE" "$COUNT"

# The small files: 10,000 made once, the 1,000 folder holds links to the first.
CAMERA="$BUILD_DIR/bench/assets_bench"
SMALL_MANY=$(scaled 10000)
SMALL_FEW=$(scaled 1000)
SMALL_ROOT="$QV_BENCH_CACHE/save-small-$SMALL_MANY"
if [[ -n "$SMALL_WANTED" && ! -f "$SMALL_ROOT/.complete" ]]; then
    need_program "$CAMERA" "the assets_bench target"
    need_mb "$QV_BENCH_CACHE" $((SMALL_MANY / 10 + 100))
    rm -rf "$SMALL_ROOT"
    echo "generating $SMALL_MANY files into $SMALL_ROOT/$SMALL_MANY (once)" >&2
    "$CAMERA" --generate-camera "$SMALL_ROOT/$SMALL_MANY" "$SMALL_MANY" 672 504
    mkdir -p "$SMALL_ROOT/$SMALL_FEW"
    all=("$SMALL_ROOT/$SMALL_MANY"/*.jpg)
    ln "${all[@]:0:$SMALL_FEW}" "$SMALL_ROOT/$SMALL_FEW/"
    touch "$SMALL_ROOT/.complete"
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-save-bench.XXXXXX")
trap 'journaled_release; rm -rf --one-file-system "$WORK"' EXIT
VALUES="$WORK/values"
need_mb "$WORK" 200
[[ -n "$LARGE_WANTED" ]] && need_mb "$WORK" $(($(du -sm "$CACHE" | cut -f1) + 200))
[[ -n "$SMALL_WANTED" ]] && need_mb "$WORK" $(($(du -sm "$SMALL_ROOT/$SMALL_MANY" | cut -f1) + 200))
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

# One round over all files of the folder SOURCE (COUNT of them) in one
# process: as run and durable, in ms/file, under the keys PROGRAM and
# PROGRAM-durable with KEY_SUFFIX (the caller's) appended.
batch_round() {
    local program=$1 start ran files
    fresh "$SOURCE"/*.jpg
    files=("$WORK"/files/*.jpg)
    start=${EPOCHREALTIME/./}
    edit "$program" "${files[@]}"
    ran=${EPOCHREALTIME/./}
    [[ $program == ours ]] || flush_files "${files[@]}"
    record "$program$KEY_SUFFIX" "$(ms_between "$start" "$ran" "$COUNT" 2)"
    record "$program-durable$KEY_SUFFIX" "$(ms_between "$start" "${EPOCHREALTIME/./}" "$COUNT" 2)"
}

if [[ -n "$LARGE_WANTED" ]]; then
    SOURCE=$CACHE
    KEY_SUFFIX=""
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

# The small lines, durable only; the 10,000 line needs the 1,000 line's
# medians for its ratios, so the 1,000 line runs first whenever either is asked.
OWN_WORK=$WORK
if [[ -n "$JOURNALED_WANTED" ]]; then
    journaled_ext4 "$WORK"
    [[ -n "$JOURNALED" ]] || echo "no journaled ext4 for save_batch_small_1000_durable_journaled: $JOURNALED_WHY" >&2
fi
if [[ -n "$SMALL_WANTED" ]]; then
    # The 1000 line on the benchmark folder's file system, then on the
    # journaled ext4; the 10000 line on the former only.
    for name in 1000 1000_journaled 10000; do
        case $name in
            1000) wants save_batch_small_1000_durable save_batch_small_10000_durable || continue ;;
            1000_journaled) [[ -n "$JOURNALED_WANTED" && -n "$JOURNALED" ]] || continue ;;
            10000) wants save_batch_small_10000_durable || continue ;;
        esac
        WORK=$OWN_WORK
        [[ $name == *_journaled ]] && WORK=$JOURNALED
        COUNT=$(scaled "${name%_journaled}")
        SOURCE="$SMALL_ROOT/$COUNT"
        need_mb "$WORK" $(($(du -sm "$SOURCE" | cut -f1) + 200))
        KEY_SUFFIX="-$name"
        keys=()
        for program in "${programs[@]}"; do keys+=("$program$KEY_SUFFIX" "$program-durable$KEY_SUFFIX"); done
        values_reset "${keys[@]}"
        warm "$SOURCE"/*.jpg
        rounds batch_round "${programs[@]}"
        durable=()
        DETAILS=""
        for program in "${programs[@]}"; do
            key="$program-durable$KEY_SUFFIX"
            [[ $program == ours ]] || durable+=("$program=$key")
            detail=""
            if [[ $name == 10000 ]]; then
                detail="$(ratio "$(median "$key" %.4f)" "$(median "$program-durable-1000" %.4f)")"
                detail+="x the 1000 line's cost per file"
            fi
            if [[ $program == ours ]]; then
                DETAILS="on $(fs_of "$WORK")${detail:+, $detail}"
            else
                printf -v "DETAIL_${key//[^a-zA-Z0-9_]/_}" '%s' "$detail"
            fi
        done
        WORK=$OWN_WORK
        title="save_batch_small_${name%_journaled}_durable"
        [[ $name == *_journaled ]] && title+=_journaled
        if wants "$title" || { [[ $name == 1000_journaled ]] && wants save_batch_small_1000_durable; }; then
            line "$title" ms/file %.2f "ours-durable$KEY_SUFFIX" "${durable[@]}"
        fi
    done
fi
exit 0
