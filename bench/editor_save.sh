#!/usr/bin/env bash
# The caption saves a user makes over many pictures through the program's
# editor, timed as whole processes from launch, over 300, 1,000 and 3,000 JPEGs of
# about 90 KB that carry what a camera and a captioning program leave (a
# filled Exif record with a thumbnail, about 3 KB of XMP, IPTC; the small
# files of bench/save.sh):
# - multi_save_*: the multi-picture editor's save. The program's start with
#   its Exif and XMP plug-ins (bench/BenchApp.h, offscreen), the folder opened
#   as a gallery (listed, its pictures' assets made), Edit > Select All,
#   Return (one editor for all of them), the caption set to Replace and a new
#   caption put in, File > Save, Yes to its confirmation, the run of saves to
#   its end (bench/editor_save_bench.cpp). The time includes listing the
#   folder, reading every picture's captions (the confirmation counts what
#   each picture keeps, the run loads each one) and building the
#   confirmation, which is answered at once: no user's wait is in it.
# - batch_insert_*: the same start and selection, then a stored description
#   whose one field is the caption (Replace) chosen in the gallery's context
#   menu and Yes to "Insert?": the batch insert's road.
# - multi_save_300_lists: the multi-picture save of the 300 files by a user
#   whose fields remember what they were given: nine fields' lists of 2,000
#   values each (the lists a desk's by-lines, places and credits grow to),
#   in a settings folder of its own. Beside exiv2 as the others, and over
#   the multi_save_300 line of the same rounds: what long lists cost.
# Beside them, in the same rounds on fresh copies of the same files: exiv2
# writing the same caption into IPTC, XMP and the Exif caption, one process
# over all files, with the durability our saves have (after it, the flusher
# started once for the run flushes each file it wrote, then the folder:
# bench/flusher.cpp), and our own save_batch road (xmp_caption_bench --batch
# of bench/save.sh: the program's same start, then the supplier's save of
# each file as one batch, no gallery and no editor). Each line gives ours
# over that road's time ("x the save_batch road"), which shows what the
# gallery and the editor cost beyond the start and the save itself, and the
# time from the command to the end of its run per picture ("command to end")
# and from its return until the program rests, the memory the run freed given
# back to the system ("ms to rest");
# the 1,000 and 3,000 lines give ours per picture over the 300 line's, which
# stays near 1 where nothing grows with the count. Each round runs the
# editor's save, the batch insert, the save_batch road and exiv2 in turn.
# Ours also give their memory: the peak resident size of the process (GNU
# time), over the 300 line's on the 3,000 lines (flat memory keeps it near 1),
# and the resident size at rest before the command and after its run with
# the live heap beside each (what the allocator handed out and did not get
# back): after the run it comes back near where it was.
#
#   bench/editor_save.sh [BUILD_DIR]      (default: $QV_BUILD_DIR or ./build)
# Prints:
#   multi_save_300: ours X ms/file [LOW-HIGH] (command to end C ms/file, then T ms to rest; Qx the save_batch road (S ms/file); on FS), exiv2 Y [..], ratio to best peer R; load ..
#   multi_save_1000: the same, with Px the 300 line's cost per file
#   multi_save_3000: the same, with the peak over the 300 line's peak
#   batch_insert_300: ...
#   batch_insert_1000: ...
#   batch_insert_3000: ...
#   multi_save_300_lists: ours X ms/file [..] (..., Qx the multi_save_300 line), exiv2 Y [..], ratio to best peer R; load ..
# Lines: multi_save_300 multi_save_1000 multi_save_3000 batch_insert_300 batch_insert_1000 batch_insert_3000 multi_save_300_lists
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
source "$here/lib/common.sh"

TOOL="$BUILD_DIR/bench/editor_save_bench"
ROAD="$BUILD_DIR/bench/xmp_caption_bench"
CAMERA="$BUILD_DIR/bench/assets_bench"
SETTINGS="$BUILD_DIR/bench/bench_settings"
CAPTION="Bench caption written by the benchmark"
DESCRIPTION="Bench caption"
need_program "$TOOL" "the editor_save_bench target"
need_program "$ROAD" "the xmp_caption_bench target"
need_program "$CAMERA" "the assets_bench target"
need_program "$SETTINGS" "the bench_settings target"
command -v exiv2 >/dev/null || { echo "exiv2 is not installed (package exiv2)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "GNU time is not installed (package time)" >&2; exit 1; }

# The lines keep their names at a smaller scale; the folders have the counts.
MOST=$(scaled 3000)
ROOT="$QV_BENCH_CACHE/editor-save-small-$MOST"
if [[ ! -f "$ROOT/.complete" ]]; then
    need_mb "$QV_BENCH_CACHE" $((MOST / 10 + 100))
    rm -rf "$ROOT"
    echo "generating $MOST files into $ROOT/$MOST (once)" >&2
    "$CAMERA" --generate-camera "$ROOT/$MOST" "$MOST" 672 504
    all=("$ROOT/$MOST"/*.jpg)
    for count in $(scaled 300) $(scaled 1000); do
        mkdir -p "$ROOT/$count"
        ln "${all[@]:0:$count}" "$ROOT/$count/"
    done
    touch "$ROOT/.complete"
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-editor-save-bench.XXXXXX")
trap 'rm -rf --one-file-system "$WORK"' EXIT
VALUES="$WORK/values"
need_mb "$WORK" $(($(du -sm "$ROOT/$MOST" | cut -f1) + 200))
fresh_home
# The stored description the batch insert chooses, there before the start
# as a user's descriptions are.
"$SETTINGS" --description "$XDG_CONFIG_HOME/Quorvel/Settings/Clipboards/$DESCRIPTION" "$CAPTION"
start_flusher
# The settings of the user with long lists: the popup files of nine fields
# (record 2: by-line, city, state, country, credit, copyright, caption,
# headline, keywords), each with 2,000 values.
LISTS_HOME="$WORK/lists-config"
mkdir -p "$LISTS_HOME/Quorvel/Settings/Popups"
for dataset in 80 90 95 101 110 116 120 105 25; do
    awk -v field="$dataset" 'BEGIN {
        printf "Version\t3\r\n"
        for (i = 0; i < 2000; i++) printf "Custom\t\tValue %04d of field %s\r\n", i, field
    }' >"$LISTS_HOME/Quorvel/Settings/Popups/Popup_2_$dataset.txt"
done

# The caption save of each program over the fresh copies in $WORK/files.
command_of() {  # PROGRAM FILE...: sets COMMAND
    local program=$1
    shift
    # Ours under GNU time, which writes the peak resident size (KB).
    case $program in
        multi) COMMAND=(/usr/bin/time -f %M -o "$WORK/peak" "$TOOL" --multi-save "$WORK/files"
            "$CAPTION") ;;
        insert) COMMAND=(/usr/bin/time -f %M -o "$WORK/peak" "$TOOL" --batch-insert "$WORK/files"
            "$DESCRIPTION") ;;
        lists) COMMAND=(env XDG_CONFIG_HOME="$LISTS_HOME" /usr/bin/time -f %M -o "$WORK/peak"
            "$TOOL" --multi-save "$WORK/files" "$CAPTION") ;;
        road) COMMAND=("$ROAD" --batch "$WORK/files" "$CAPTION") ;;
        exiv2) COMMAND=(exiv2 -M"set Iptc.Application2.Caption String $CAPTION"
            -M"set Xmp.dc.description lang=x-default $CAPTION"
            -M"set Exif.Image.ImageDescription Ascii $CAPTION" "$@") ;;
    esac
}

edit() {  # PROGRAM FILE...
    local program=$1
    command_of "$@"
    "${COMMAND[@]}" >"$WORK/$program.out" 2>"$WORK/$program.err" || {
        echo "$program failed:" >&2
        cat "$WORK/$program.err" >&2
        return 1
    }
}

# The fsync and fdatasync calls of a program's save over fresh copies of
# SOURCE, counted once under strace outside the rounds; exiv2's with the
# flusher's for the same files.
fsyncs() {  # PROGRAM
    local own flusher
    fresh "$SOURCE"/*.jpg
    command_of "$1" "$WORK"/files/*.jpg
    own=$(flush_calls "${COMMAND[@]}")
    [[ $1 == exiv2 ]] || { echo "$own"; return 0; }
    flusher=$(flusher_calls "$WORK"/files/*.jpg)
    if [[ $own$flusher =~ ^[0-9]+$ ]]; then
        echo "$((own + flusher)) fsyncs: $own own, $flusher by the flusher"
    else
        echo "? fsyncs"
    fi
}

# Whether the first and last file carry the new caption and, for ours, every
# file got a new inode (our save replaces a file; exiv2 writes into it);
# says what is wrong otherwise.
check_saved() {  # PROGRAM
    local file inode kept=0 caption
    if [[ $1 != exiv2 ]]; then
        while read -r inode file; do
            [[ $inode == "${INODES[$file]}" ]] && ((kept += 1))
        done < <(stat -c '%i %n' -- "$WORK"/files/*.jpg)
        ((kept == 0)) || echo "$1 left $kept of $COUNT files as they were" >&2
    fi
    for file in "${files[0]}" "${files[-1]}"; do
        caption=$(exiv2 -q -g Iptc.Application2.Caption -Pv "$file" 2>/dev/null || true)
        [[ "$caption" == "$CAPTION" ]] || echo "$1 left ${file##*/} with the caption '$caption'" >&2
    done
}

# One round of a program over the COUNT files of SOURCE: its ms/file under
# PROGRAM-COUNT, and ours' command time under PROGRAM-command-COUNT, the
# time from the command's return to rest under PROGRAM-rest-COUNT, its
# peak under PROGRAM-peak-COUNT and its memory at rest before the command and
# after the run under PROGRAM-{before,after}-{rss,heap}-COUNT (MB).
save_round() {
    local program=$1 start file inode
    fresh "$SOURCE"/*.jpg
    files=("$WORK"/files/*.jpg)
    # One process for every file's inode: a process per file took longer
    # than the saves on a busy machine.
    declare -gA INODES=()
    while read -r inode file; do INODES[$file]=$inode; done < <(stat -c '%i %n' -- "${files[@]}")
    start=${EPOCHREALTIME/./}
    edit "$program" "${files[@]}"
    [[ $program == exiv2 ]] && flush_files "${files[@]}"
    record "$program-$COUNT" "$(ms_between "$start" "${EPOCHREALTIME/./}" "$COUNT" 2)"
    if [[ $program == multi || $program == insert || $program == lists ]]; then
        record "$program-command-$COUNT" "$(sed -n 's/^command_ms_per_file=//p' "$WORK/$program.out")"
        record "$program-rest-$COUNT" "$(sed -n 's/^rest_ms=//p' "$WORK/$program.out")"
        record "$program-peak-$COUNT" "$(awk '/^[0-9]+$/ { kb = $1 } END { printf "%.1f", kb / 1024 }' "$WORK/peak")"
        local moment kind
        for moment in before after; do
            for kind in rss heap; do
                record "$program-$moment-$kind-$COUNT" \
                    "$(awk -F= -v key="${moment}_${kind}_kb" '$1 == key { printf "%.1f", $2 / 1024 }' "$WORK/$program.out")"
            done
        done
    fi
    check_saved "$program"
}

for name in 300 1000 3000; do
    programs=()
    wants "multi_save_$name" && programs+=(multi)
    wants "batch_insert_$name" && programs+=(insert)
    if [[ $name == 300 ]] && wants multi_save_300_lists; then
        [[ " ${programs[*]:-} " != *" multi "* ]] && programs+=(multi)
        programs+=(lists)
    fi
    # The 1,000 and 3,000 lines compare with the 300 lines' cost per file.
    if [[ $name == 300 ]]; then
        wants multi_save_1000 multi_save_3000 && [[ " ${programs[*]:-} " != *" multi "* ]] &&
            programs+=(multi)
        wants batch_insert_1000 batch_insert_3000 && [[ " ${programs[*]:-} " != *" insert "* ]] &&
            programs+=(insert)
    fi
    ((${#programs[@]} > 0)) || continue
    programs+=(road exiv2)
    COUNT=$(scaled "$name")
    [[ $name == 300 ]] && FEW_COUNT=$COUNT
    SOURCE="$ROOT/$COUNT"
    keys=()
    for program in "${programs[@]}"; do
        keys+=("$program-$COUNT" "$program-command-$COUNT" "$program-rest-$COUNT"
            "$program-peak-$COUNT")
        for memory in before-rss before-heap after-rss after-heap; do
            keys+=("$program-$memory-$COUNT")
        done
    done
    values_reset "${keys[@]}"
    warm "$SOURCE"/*.jpg
    # The first start writes the settings the later ones read: once a user.
    for program in "${programs[@]}"; do
        [[ $program == exiv2 ]] && continue
        fresh "$SOURCE"/*.jpg
        edit "$program" "$WORK"/files/*.jpg
    done
    rounds save_round "${programs[@]}"
    declare -A FSYNCS=()
    for program in "${programs[@]}"; do FSYNCS[$program]=$(fsyncs "$program"); done
    printf -v "DETAIL_exiv2_$COUNT" '%s' "${FSYNCS[exiv2]}"
    for program in multi insert lists; do
        [[ " ${programs[*]} " == *" $program "* ]] || continue
        title=multi_save_$name
        [[ $program == insert ]] && title=batch_insert_$name
        [[ $program == lists ]] && title=multi_save_${name}_lists
        wants "$title" || continue
        DETAILS="command to end $(median "$program-command-$COUNT" %.2f) ms/file"
        DETAILS+=", then $(median "$program-rest-$COUNT" %.1f) ms to rest (the freed memory given back)"
        DETAILS+="; $(ratio "$(median "$program-$COUNT")" "$(median "road-$COUNT")")x the save_batch road"
        DETAILS+=" ($(median "road-$COUNT" %.2f) ms/file)"
        if [[ $program == lists && -s "$VALUES/multi-$COUNT" ]]; then
            DETAILS+="; $(ratio "$(median "lists-$COUNT" %.4f)" "$(median "multi-$COUNT" %.4f)")x"
            DETAILS+=" the multi_save_300 line"
        fi
        if [[ $name != 300 && -s "$VALUES/$program-$FEW_COUNT" ]]; then
            DETAILS+="; $(ratio "$(median "$program-$COUNT" %.4f)" "$(median "$program-$FEW_COUNT" %.4f)")x"
            DETAILS+=" the 300 line's cost per file"
        fi
        DETAILS+="; peak RSS $(median "$program-peak-$COUNT" %.1f) MB"
        if [[ $name != 300 && -s "$VALUES/$program-peak-$FEW_COUNT" ]]; then
            DETAILS+=" ($(ratio "$(median "$program-peak-$COUNT" %.1f)" \
                "$(median "$program-peak-$FEW_COUNT" %.1f)")x the 300 line's)"
        fi
        DETAILS+="; RSS at rest $(median "$program-before-rss-$COUNT" %.1f) MB before the command"
        DETAILS+=", $(median "$program-after-rss-$COUNT" %.1f) MB after its run"
        DETAILS+=" (live heap $(median "$program-before-heap-$COUNT" %.1f)"
        DETAILS+=" and $(median "$program-after-heap-$COUNT" %.1f) MB)"
        DETAILS+="; ${FSYNCS[$program]} fsyncs, the save_batch road ${FSYNCS[road]}"
        DETAILS+="; on $(fs_of "$WORK")"
        line "$title" ms/file %.2f "$program-$COUNT" exiv2="exiv2-$COUNT"
    done
done
exit 0
