# shellcheck shell=bash disable=SC2034
# Shared by the benchmark scripts (bench/*.sh source it; bench.sh runs every
# bench/*.sh, never this file). A benchmark script prints its result lines as
#   NAME: ours X UNIT, PEER Y, ..., ratio to best peer R
# and bench.sh gathers every such line into its summary. A new benchmark is a
# new bench/NAME.sh that sources this file and prints its lines; nothing in
# bench.sh needs to change for it.

BUILD_DIR=${BUILD_DIR:-${QV_BUILD_DIR:-build}}
QV_BENCH_CACHE="${QV_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-bench}"
# Runs per measurement; the lines give the median.
RUNS=${QV_BENCH_RUNS:-3}

need_mb() {  # FOLDER MEGABYTES: stops before writing more than the disk holds
    local folder=$1 want=$2 have
    mkdir -p "$folder"
    have=$(df -Pm "$folder" | awk 'NR==2 {print $4}')
    if (( have < want )); then echo "need $want MB free in $folder, have $have" >&2; exit 1; fi
}

now_ns() { date +%s%N; }

# Numbers on standard input, one a line; "n/a" for none. The mean of the two
# middle ones of an even count is printed by FORMAT (default %.3f).
median() {  # [FORMAT]
    sort -g | awk -v f="${1:-%.3f}" '{ v[NR] = $1 } END { if (NR == 0) print "n/a"; else if (NR % 2) print v[(NR + 1) / 2]; else printf f "\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

per_file() {  # START_NS END_NS COUNT [DECIMALS]: milliseconds a file (3 decimals)
    awk -v a="$1" -v b="$2" -v n="$3" -v f="%.${4:-3}f" 'BEGIN { printf f, (b - a) / 1e6 / n }'
}

elapsed_ms() {  # START_NS END_NS: whole milliseconds, one a line
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f\n", (b - a) / 1e6 }'
}

ratio() {  # OURS PEER...: ours over the best (smallest) peer; n/a without one
    local ours=$1 best
    shift
    best=$(printf '%s\n' "$@" | grep -v '^n/a$' | grep -v '^$' | sort -g | head -1 || true)
    if [[ -n "$best" && "$ours" != n/a ]]; then
        awk -v a="$ours" -v b="$best" 'BEGIN { printf "%.2f", a / b }'
    else
        echo n/a
    fi
}

# The durability our saves have, given to a peer that does not flush: every
# file written and the folders holding them on disk.
# The folders come from the paths themselves: a process per file would be
# timed with the peer.
flush_files_and_folders() {  # FILE... (each path naming its folder)
    sync "$@"
    printf '%s\n' "${@%/*}" | sort -u | xargs -r sync
}

# Warms the page cache with the files, so every program reads them alike.
warm() { cat "$@" >/dev/null; }

# fresh FILE...: an untimed fresh copy of the files in $WORK/files, flushed so
# no earlier write is pending.
fresh() {
    rm -rf "$WORK/files"
    mkdir -p "$WORK/files"
    cp "$@" "$WORK/files/"
    sync -f "$WORK/files"
}

# tagged_jpegs PIXELS FOLDER COUNT: makes (once) COUNT JPEGs of 2-5 MB in FOLDER
# carrying every form another program leaves: Exif, XMP and IPTC.
tagged_jpegs() {
    local pixels=$1 folder=$2 count=$3
    [[ -f "$folder/.complete" ]] && return
    need_mb "$(dirname "$folder")" $(( count * 6 + 100 ))
    rm -rf "$folder"
    echo "generating $count files into $folder (once)" >&2
    "$pixels" --generate "$folder" "$count"
    exiftool -q -overwrite_original -Exif:ImageDescription="old caption" -Exif:Artist="Ana" \
        -Exif:Make=Bench -Exif:Model=Camera -XMP-dc:Description="old caption" \
        -XMP-dc:Creator="Ana" -XMP-photoshop:City=Bonn -XMP-xmp:Rating=3 \
        -IPTC:Caption-Abstract="old caption" -IPTC:By-line="Ana" -IPTC:City=Bonn \
        -IPTC:Keywords=one -IPTC:Keywords=two "$folder"
    touch "$folder/.complete"
}

# gallery_jpegs GENERATOR FOLDER COUNT: makes (once) COUNT captioned JPEGs of
# 4000 x 3000 in FOLDER, about 2.7 MB each; the gallery and thumbnail
# benchmarks share them.
gallery_jpegs() {
    local generator=$1 folder=$2 count=$3
    [[ -f "$folder/.complete" ]] && return
    need_mb "$(dirname "$folder")" 2000
    rm -rf "$folder"
    echo "generating $count files of 4000 x 3000 into $folder (once)" >&2
    "$generator" --generate "$folder" "$count" 4000 3000
    touch "$folder/.complete"
}

# gallery_links FOLDER BIG COPIES: makes (once) BIG with COPIES hard links of
# every JPEG of FOLDER (c0-NAME, c1-NAME, ...): a folder of thousands of
# pictures that costs no disk space.
gallery_links() {
    local folder=$1 big=$2 copies=$3 copy file
    [[ -f "$big/.complete" ]] && return
    rm -rf "$big"
    mkdir -p "$big"
    for ((copy = 0; copy < copies; copy++)); do
        for file in "$folder"/*.jpg; do
            ln "$file" "$big/c${copy}-$(basename "$file")"
        done
    done
    touch "$big/.complete"
}

# The thumbnail benchmarks' peers work through the array files, run as many
# processes at once as WORKERS (xargs -P), each process on one thread, at the
# lowest priority (nice 19) as our decoding threads run.
in_processes() {  # COMMAND...
    # shellcheck disable=SC2154 # files is the caller's
    local per_process=$(( (${#files[@]} + WORKERS - 1) / WORKERS ))
    printf '%s\0' "${files[@]}" | nice -n 19 xargs -0 -P "$WORKERS" -n "$per_process" "$@"
}

# thumbnail_times NAME OUT COMMAND...: runs COMMAND RUNS times, each into a
# fresh folder OUT, and prints each run's wall time in ms; warns when a run did
# not write a thumbnail of every one of the files.
thumbnail_times() {
    local name=$1 out=$2 i start end made
    shift 2
    for ((i = 0; i < RUNS; i++)); do
        rm -rf "$out"
        mkdir -p "$out"
        start=$(now_ns)
        "$@" >/dev/null
        end=$(now_ns)
        elapsed_ms "$start" "$end"
        made=$(find "$out" -name '*.jpg' | wc -l)
        (( made == ${#files[@]} )) || echo "$name wrote $made of ${#files[@]} thumbnails" >&2
    done
}

# thumbnail_peers EDGE OUT FORMAT: vipsthumbnail and ImageMagick fit the files
# into EDGE x EDGE as JPEG files in OUT (in_processes). Sets vips_ms and im_ms
# to their medians (FORMAT as for median), empty for a peer not installed.
thumbnail_peers() {
    local edge=$1 out=$2 format=$3 mogrify="" candidate args
    vips_ms="" im_ms=""
    if command -v vipsthumbnail >/dev/null; then
        vips_ms=$(VIPS_CONCURRENCY=1 thumbnail_times vipsthumbnail "$out" \
            in_processes vipsthumbnail -s "$edge" -o "$out/%s.jpg" | median "$format")
    fi
    # The real ImageMagick: a stand-in named convert may shadow it.
    for candidate in /usr/bin/mogrify-im6.q16 /usr/bin/mogrify /usr/bin/magick; do
        [[ -x "$candidate" ]] && { mogrify=$candidate; break; }
    done
    if [[ -n "$mogrify" ]]; then
        args=(-path "$out" -define "jpeg:size=$((edge * 2))x$((edge * 2))" -thumbnail "${edge}x${edge}")
        [[ "$mogrify" == */magick ]] && args=(mogrify "${args[@]}")
        im_ms=$(MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 thumbnail_times imagemagick "$out" \
            in_processes "$mogrify" "${args[@]}" | median "$format")
    fi
}
