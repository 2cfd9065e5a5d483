# shellcheck shell=bash disable=SC2034
# Shared by the benchmark scripts (bench/*.sh source it; bench.sh runs every
# bench/*.sh, never this file). A benchmark script names its lines in a
# "# Lines:" comment and prints each as
#   NAME: ours X UNIT [LOW-HIGH] (details), PEER Y [LOW-HIGH], ..., ratio to best peer R; load A at start, B at end
# X and Y are medians over the rounds, [LOW-HIGH] the lowest and highest
# round (the spread), R ours over the best peer's median. In every round the
# programs take their turns one after the other (ours, then each peer), so a
# busy moment of a shared machine falls on all of them alike. Each line ends
# with the load average at its start and end: "; load A at start, B at end".

BUILD_DIR=${BUILD_DIR:-${QV_BUILD_DIR:-build}}
QV_BENCH_CACHE="${QV_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-bench}"
# Rounds per line: a median of fewer says little.
MIN_RUNS=5
RUNS=${QV_BENCH_RUNS:-$MIN_RUNS}
if ! [[ "$RUNS" =~ ^[0-9]+$ ]] || ((RUNS < MIN_RUNS)); then
    echo "QV_BENCH_RUNS=$RUNS: taking $MIN_RUNS rounds, the fewest a line is made of" >&2
    RUNS=$MIN_RUNS
fi
# The lines asked for (bench.sh NAME...); empty: every line.
LINES_WANTED=${QV_BENCH_LINES:-}
# QV_BENCH_SCALE=N: every file count (and wait) divided by N, for checking that
# the lines run end to end; such a line says so, and its numbers are no result.
SCALE=${QV_BENCH_SCALE:-1}
if ! [[ "$SCALE" =~ ^[1-9][0-9]*$ ]]; then
    echo "QV_BENCH_SCALE=$SCALE: taking 1, the real sizes" >&2
    SCALE=1
fi
scaled() { echo $((($1 + SCALE - 1) / SCALE)); }  # COUNT: the count at this scale, at least 1

# The machine's load (the one-minute average) at a line's start and end: a
# result taken beside other work says so.
load_now() { cut -d' ' -f1 /proc/loadavg; }
load_mark() { LOAD_START=$(load_now); }

wants() {  # LINE...: whether any of the lines is asked for
    [[ -z "$LINES_WANTED" ]] && return 0
    local line
    for line in "$@"; do [[ " $LINES_WANTED " == *" $line "* ]] && return 0; done
    return 1
}

need_mb() {  # FOLDER MEGABYTES: stops before writing more than the disk holds
    local folder=$1 want=$2 have
    mkdir -p "$folder"
    have=$(df -Pm "$folder" | awk 'NR==2 {print $4}')
    if ((have < want)); then echo "need $want MB free in $folder, have $have" >&2; exit 1; fi
}

need_program() {  # PATH WHAT: stops when a program the benchmark runs is not built
    [[ -x "$1" ]] || { echo "missing $1 (build $2)" >&2; exit 1; }
}

# Microseconds of the wall clock, read by the shell itself: no process is
# started to read the time (use as us=${EPOCHREALTIME/./}).
ms_between() {  # START_US END_US [COUNT] [DECIMALS]: milliseconds (per COUNT)
    awk -v a="$1" -v b="$2" -v n="${3:-1}" -v f="%.${4:-3}f" 'BEGIN { printf f "\n", (b - a) / 1e3 / n }'
}

# ---- rounds and values -----------------------------------------------------------
# Each program's values of a line are kept one a line in $VALUES/KEY.

values_reset() {  # KEY...
    mkdir -p "$VALUES"
    local key
    for key in "$@"; do : >"$VALUES/$key"; done
}

record() { echo "$2" >>"$VALUES/$1"; }  # KEY VALUE

# rounds STEP NAME...: RUNS rounds; in each, "STEP NAME" runs for every NAME in
# the order given.
rounds() {
    local step=$1 round name
    shift
    load_mark
    for ((round = 1; round <= RUNS; round++)); do
        for name in "$@"; do "$step" "$name" "$round"; done
    done
}

median() {  # KEY [FORMAT]: the median of the values (mean of the middle two), n/a for none
    local file="$VALUES/$1"
    [[ -s "$file" ]] || { echo n/a; return; }
    sort -g "$file" | awk -v f="${2:-%.3f}" '{ v[NR] = $1 } END {
        printf f "\n", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

spread() {  # KEY [FORMAT]: "[LOW-HIGH]" of the values, empty for none
    local file="$VALUES/$1"
    [[ -s "$file" ]] || return 0
    sort -g "$file" | awk -v f="${2:-%.3f}" 'NR == 1 { low = $1 } { high = $1 } END {
        printf "[" f "-" f "]\n", low, high }'
}

shown() {  # KEY [FORMAT] [UNIT]: "MEDIAN UNIT [LOW-HIGH]", or n/a
    local m
    m=$(median "$1" "${2:-%.3f}")
    [[ "$m" == n/a ]] && { echo n/a; return; }
    echo "$m${3:+ $3} $(spread "$1" "${2:-%.3f}")"
}

ratio() {  # OURS PEER...: ours over the best (smallest) peer; n/a without one
    local ours=$1 best
    shift
    best=$(printf '%s\n' "$@" | grep -v '^n/a$' | grep -v '^$' | sort -g | head -1 || true)
    if [[ -n "$best" && "$ours" != n/a ]] && awk -v b="$best" 'BEGIN { exit !(b > 0) }'; then
        awk -v a="$ours" -v b="$best" 'BEGIN { printf "%.2f", a / b }'
    else
        echo n/a
    fi
}

# line NAME UNIT FORMAT OURS_KEY [PEER=KEY]...: the usual line, each program's
# median and spread, the ratio of the medians, the load at the start of the
# rounds and now. DETAILS (a variable) goes in parentheses after ours,
# DETAIL_KEY after that peer.
line() {
    local name=$1 unit=$2 format=$3 ours=$4 text peer key detail medians=()
    shift 4
    text="$name: ours $(shown "$ours" "$format" "$unit")${DETAILS:+ ($DETAILS)}"
    for peer in "$@"; do
        key=${peer#*=}
        detail="DETAIL_${key//[^a-zA-Z0-9_]/_}"
        text+=", ${peer%%=*} $(shown "$key" "$format")${!detail:+ (${!detail})}"
        medians+=("$(median "$key" "$format")")
    done
    text+=", ratio to best peer $(ratio "$(median "$ours" "$format")" "${medians[@]}")"
    text+="; load ${LOAD_START:-?} at start, $(load_now) at end"
    ((SCALE == 1)) || text+="; QV_BENCH_SCALE=$SCALE: a check, not a result"
    echo "$text"
}

# ---- helpers talking over pipes ---------------------------------------------------
# spawn NAME COMMAND...: starts COMMAND once, fed on its standard input and
# read on its standard output through two named pipes; sets NAME_IN (the
# descriptor to write to), NAME_OUT (to read from) and NAME_PID. Talking to it
# then starts no process.
spawn() {
    local name=$1 dir fd_in fd_out
    shift
    dir=$(mktemp -d "$WORK/$name.XXXXXX")
    mkfifo "$dir/in" "$dir/out"
    "$@" <"$dir/in" >"$dir/out" &
    printf -v "${name}_PID" %s "$!"
    exec {fd_in}>"$dir/in" {fd_out}<"$dir/out"
    printf -v "${name}_IN" %s "$fd_in"
    printf -v "${name}_OUT" %s "$fd_out"
}

# ---- file systems ----------------------------------------------------------------
# What a save's flushes cost depends on the file system under the files: a
# journaled ext4 (what mkfs.ext4 makes, a desk's disk by default) waits for a
# journal commit per flush, one without a journal does not.

fs_of() {  # FOLDER: "TYPE with a journal (SOURCE)" or "TYPE without a journal (SOURCE)"
    local source type journal="without a journal"
    read -r source type < <(findmnt -no SOURCE,FSTYPE -T "$1" 2>/dev/null || echo "? ?")
    # A mounted ext3 or ext4 with a journal has its journal thread listed here.
    if [[ $type == ext3 || $type == ext4 ]]; then
        compgen -G "/proc/fs/jbd2/${source##*/}-*" >/dev/null && journal="with a journal"
    elif [[ $type == xfs || $type == btrfs || $type == f2fs ]]; then
        journal="with its own log"
    fi
    echo "$type $journal ($source)"
}

# journaled_ext4 FOLDER: sets JOURNALED to a folder on a journaled ext4, or
# JOURNALED="" and JOURNALED_WHY to the reason there is none. Taken from
# QV_BENCH_JOURNALED_DIR when set (it must be on a journaled ext3 or ext4);
# else a loop file of 1 GB made with mkfs.ext4 in FOLDER and mounted at
# FOLDER/journaled, where the user may mount (root, or sudo without a
# password). journaled_release unmounts what this made.
JOURNALED_MOUNT="" JOURNALED_TEMP=""
journaled_ext4() {
    local folder=$1 sudo_cmd=()
    JOURNALED="" JOURNALED_WHY=""
    if [[ -n "${QV_BENCH_JOURNALED_DIR:-}" ]]; then
        mkdir -p "$QV_BENCH_JOURNALED_DIR"
        if [[ $(fs_of "$QV_BENCH_JOURNALED_DIR") == *" with a journal "* ]]; then
            JOURNALED=$(mktemp -d "$QV_BENCH_JOURNALED_DIR/quorvel-journaled.XXXXXX")
            JOURNALED_TEMP=$JOURNALED
        else
            JOURNALED_WHY="QV_BENCH_JOURNALED_DIR is on $(fs_of "$QV_BENCH_JOURNALED_DIR"), not a journaled ext4"
        fi
        return 0
    fi
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo -n)
    if ! command -v mkfs.ext4 >/dev/null || ! command -v mount >/dev/null; then
        JOURNALED_WHY="mkfs.ext4 or mount is missing"
        return 0
    fi
    if [[ ${#sudo_cmd[@]} -gt 0 ]] && ! sudo -n true 2>/dev/null; then
        JOURNALED_WHY="mounting a loop file needs root or sudo without a password; set QV_BENCH_JOURNALED_DIR to a folder on a journaled ext4"
        return 0
    fi
    need_mb "$folder" 1200
    truncate -s 1G "$folder/journaled.img"
    # Everything made now: no lazy initialisation writes behind the rounds.
    mkdir -p "$folder/journaled"
    if ! mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$folder/journaled.img" ||
        ! "${sudo_cmd[@]}" mount -o loop "$folder/journaled.img" "$folder/journaled" 2>"$folder/mount.err"; then
        JOURNALED_WHY="the loop file could not be mounted: $(head -1 "$folder/mount.err" 2>/dev/null)"
        rm -f "$folder/journaled.img"
        return 0
    fi
    JOURNALED_MOUNT="$folder/journaled"
    [[ ${#sudo_cmd[@]} -eq 0 ]] || "${sudo_cmd[@]}" chown "$(id -u):$(id -g)" "$JOURNALED_MOUNT"
    if [[ $(fs_of "$JOURNALED_MOUNT") != *" with a journal "* ]]; then
        JOURNALED_WHY="the loop file's ext4 shows no journal"
        journaled_release
        return 0
    fi
    JOURNALED="$JOURNALED_MOUNT/work"
    mkdir -p "$JOURNALED"
}

journaled_release() {
    [[ -z "$JOURNALED_TEMP" ]] || rm -rf "$JOURNALED_TEMP"
    JOURNALED_TEMP=""
    [[ -n "$JOURNALED_MOUNT" ]] || return 0
    local sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo -n)
    "${sudo_cmd[@]}" umount "$JOURNALED_MOUNT" || echo "could not unmount $JOURNALED_MOUNT" >&2
    rm -f "${JOURNALED_MOUNT%/journaled}/journaled.img"
    rmdir "$JOURNALED_MOUNT" 2>/dev/null || true
    JOURNALED_MOUNT=""
}

# ---- durability ------------------------------------------------------------------
# The durability our saves have, given to a peer that does not flush: each
# file it wrote on disk, then each folder holding them, by the flusher started
# once per run (bench/flusher.cpp): the same system calls our save makes, and
# no process started per flush.
start_flusher() {
    need_program "$BUILD_DIR/bench/flusher" "the flusher target"
    spawn FLUSHER "$BUILD_DIR/bench/flusher"
}

flush_files() {  # FILE...: every file, then every folder holding one
    local reply
    printf '%s\n' "$@" "" >&"$FLUSHER_IN"
    read -r reply <&"$FLUSHER_OUT"
    [[ "$reply" == ok ]] || { echo "flush failed: $reply" >&2; return 1; }
}

# flush_calls COMMAND...: runs the command once under strace (every thread and
# child) and prints how many fsync and fdatasync calls it made; its output is
# dropped. The flushes a line's programs make are counted so, outside the
# timed rounds.
flush_calls() {
    command -v strace >/dev/null || { echo "?"; return 0; }
    strace -f -c -e trace=fsync,fdatasync -o "$WORK/strace.out" "$@" >/dev/null 2>&1 || {
        echo "counting the flushes of $1 failed" >&2
        echo "?"
        return 0
    }
    awk '$NF == "fsync" || $NF == "fdatasync" { n += $4 } END { print n + 0 }' "$WORK/strace.out"
}

# flusher_calls FILE...: the fsync calls the flusher makes for the files, as
# flush_files has them made, counted by a flusher of its own under strace.
flusher_calls() {
    printf '%s\n' "$@" "" | flush_calls "$BUILD_DIR/bench/flusher"
}

# count_flushes SOURCE PROGRAM...: for each program, fresh copies of the files
# of the folder SOURCE written once by its command (command_of PROGRAM FILE...,
# the caller's, sets COMMAND) under strace; sets DETAILS (ours, the first)
# and DETAIL_PROGRAM (each peer, with the flusher's flushes of the same files)
# to the count of fsync and fdatasync calls, and says so when a peer's count
# differs from ours.
count_flushes() {
    local source=$1 program own flusher total ours="" files
    shift
    for program in "$@"; do
        if [[ $program == ours ]]; then
            # The first start on a fresh home writes the program's settings
            # folder (flushed): once a user, not part of the save counted.
            fresh "$source"/*
            files=("$WORK"/files/*)
            command_of ours "${files[@]}"
            "${COMMAND[@]}" >/dev/null 2>&1 || true
        fi
        fresh "$source"/*
        files=("$WORK"/files/*)
        command_of "$program" "${files[@]}"
        own=$(flush_calls "${COMMAND[@]}")
        if [[ $program == ours ]]; then
            ours=$own
            DETAILS="$own fsyncs"
            continue
        fi
        flusher=$(flusher_calls "${files[@]}")
        total="?"
        [[ $own$flusher =~ ^[0-9]+$ ]] && total=$((own + flusher))
        printf -v "DETAIL_$program" '%s fsyncs: %s own, %s by the flusher' "$total" "$own" "$flusher"
        [[ $total == "$ours" ]] || echo "$program made $total fsyncs, ours $ours" >&2
    done
}

# ---- inputs ----------------------------------------------------------------------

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
    need_mb "$(dirname "$folder")" $((count * 6 + 100))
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

# gallery_jpegs GENERATOR FOLDER COUNT [WIDTH HEIGHT]: makes (once) COUNT
# captioned JPEGs in FOLDER, of 4000 x 3000 (about 2.7 MB each) unless told.
gallery_jpegs() {
    local generator=$1 folder=$2 count=$3 width=${4:-4000} height=${5:-3000}
    [[ -f "$folder/.complete" ]] && return
    need_mb "$(dirname "$folder")" $((count * (width * height / 4 + 10000) / 1000000 + 100))
    rm -rf "$folder"
    echo "generating $count files of $width x $height into $folder (once)" >&2
    "$generator" --generate "$folder" "$count" "$width" "$height"
    touch "$folder/.complete"
}

# gallery_links SOURCE FOLDER COPIES: FOLDER holds COPIES hard links of every
# picture of SOURCE (made once).
gallery_links() {
    local source=$1 folder=$2 copies=$3 copy file
    [[ -f "$folder/.complete" ]] && return
    rm -rf "$folder"
    mkdir -p "$folder"
    for ((copy = 0; copy < copies; copy++)); do
        for file in "$source"/*.jpg; do ln "$file" "$folder/c${copy}-${file##*/}"; done
    done
    touch "$folder/.complete"
}

# pictures_folder SOURCE: sets PICTURES to a folder holding SOURCE's pictures
# where a user keeps them, $WORK/Pictures/NAME (hard links, a copy across
# file systems): the cache lies in a hidden folder, which a file browser does
# not unfold.
pictures_folder() {
    local source=$1
    PICTURES="$WORK/Pictures/${source##*/}"
    rm -rf "$PICTURES"
    mkdir -p "$WORK/Pictures"
    cp -al "$source" "$WORK/Pictures/" 2>/dev/null || cp -a "$source" "$WORK/Pictures/"
    rm -f "$PICTURES/.complete"
}

# ---- the desktop: an X display, a session bus, a user's folders ---------------------
# start_desktop: one Xvfb (no window manager) and one D-Bus session for the
# run, as a desktop user has them; stopped by stop_desktop.
start_desktop() {
    local number
    command -v Xvfb >/dev/null || { echo "Xvfb is not installed (package xvfb)" >&2; exit 1; }
    need_program "$BUILD_DIR/bench/xdrive" "the xdrive target (packages libxdamage-dev libxtst-dev)"
    Xvfb -displayfd 3 -screen 0 1400x1000x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
    XVFB_PID=$!
    for ((i = 0; i < 100; i++)); do
        number=$(cat "$WORK/display" 2>/dev/null || true)
        [[ -n "$number" ]] && break
        sleep 0.1
    done
    [[ -n "$number" ]] || { echo "Xvfb did not start" >&2; cat "$WORK/xvfb.log" >&2; exit 1; }
    export DISPLAY=":$number" QT_QPA_PLATFORM=xcb
    DBUS_PID=""
    if command -v dbus-daemon >/dev/null; then
        dbus-daemon --session --fork --print-address=4 --print-pid=5 4>"$WORK/bus" 5>"$WORK/bus.pid"
        DBUS_SESSION_BUS_ADDRESS=$(head -1 "$WORK/bus")
        DBUS_PID=$(head -1 "$WORK/bus.pid")
        export DBUS_SESSION_BUS_ADDRESS
    fi
}

stop_desktop() {
    [[ -n "${DBUS_PID:-}" ]] && kill "$DBUS_PID" 2>/dev/null
    [[ -n "${XVFB_PID:-}" ]] && kill "$XVFB_PID" 2>/dev/null
    return 0
}

# offscreen_work NAME: WORK, a scratch folder for a run of the program on its
# own loop (offscreen), with its home, settings, data and cache folders in it
# ($WORK/home, config, data, cache: made by the caller). At exit the program
# whose id is in $pid, if any, is ended and WORK removed.
offscreen_work() {
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-$1.XXXXXX")
    pid=""
    trap offscreen_work_end EXIT
    export QT_QPA_PLATFORM=offscreen
    export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data" \
        XDG_CACHE_HOME="$WORK/cache"
}
offscreen_work_end() {
    if [[ -n "$pid" ]]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
    rm -rf "$WORK"
}

# fresh_home: empty settings, cache and runtime folders, as a user who never
# ran the programs: no thumbnails kept from an earlier round.
fresh_home() {
    rm -rf "$WORK/home"
    mkdir -p "$WORK/home/config" "$WORK/home/data" "$WORK/home/cache"
    mkdir -m 700 "$WORK/home/runtime"
    export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/config" \
        XDG_DATA_HOME="$WORK/home/data" XDG_CACHE_HOME="$WORK/home/cache" \
        XDG_RUNTIME_DIR="$WORK/home/runtime"
}

# ---- driving a program on the display (bench/xdrive.cpp) -----------------------------
# drive_start [--trace] -- PROGRAM ARGS...: launches the program under the
# driver (with --trace: with the program's progress reports); its output goes
# to $WORK/program.log.
drive_start() {
    : >"$WORK/program.log"
    spawn DRIVE "$BUILD_DIR/bench/xdrive" --log "$WORK/program.log" "$@"
    drive_until '^launched '
}

# drive_until PATTERN [SECONDS]: reads the driver's lines until one matches
# (extended regular expression); sets DRIVEN to it. Fails when the program
# ends first or nothing matches in time (default 600 s).
drive_until() {
    local pattern=$1 limit=${2:-600} start=${EPOCHREALTIME%.*}
    while true; do
        if ! read -r -t "$limit" DRIVEN <&"$DRIVE_OUT"; then
            echo "waited $limit s for '$pattern' in vain" >&2
            return 1
        fi
        [[ "$DRIVEN" =~ $pattern ]] && return 0
        if [[ "$DRIVEN" == exited* ]]; then
            echo "the program ended while waiting for '$pattern'; its output:" >&2
            tail -20 "$WORK/program.log" >&2
            return 1
        fi
        ((${EPOCHREALTIME%.*} - start > limit)) && { echo "no '$pattern' in $limit s" >&2; return 1; }
    done
}

drive() {  # COMMAND [PATTERN]: sends a command; waits for its answer (sets DRIVEN)
    echo "$1" >&"$DRIVE_IN"
    drive_until "${2:-.}"
}

drive_stop() {  # ends the program and the driver
    [[ -n "${DRIVE_PID:-}" ]] || return 0
    echo quit >&"$DRIVE_IN" 2>/dev/null || true
    exec {DRIVE_IN}>&- {DRIVE_OUT}<&-
    wait "$DRIVE_PID" 2>/dev/null || true
    DRIVE_PID=""
}

field() { awk -v n="$1" '{ print $n }' <<<"$DRIVEN"; }  # N: the Nth word of DRIVEN

# ---- the thumbnail peers ---------------------------------------------------------
# The thumbnail peers take many files a process: the array files is cut into
# WORKERS shares of about equal size, one process each, all at once (xargs -P),
# each on one thread at the lowest priority (nice 19) as our decoding threads
# run: WORKERS threads on both sides, and a process start per share, not per file.
batch_share() { echo $(((${#files[@]} + WORKERS - 1) / WORKERS)); }  # files a process
batch_processes() { echo $(((${#files[@]} + $(batch_share) - 1) / $(batch_share))); }
in_batches() {  # COMMAND...
    # shellcheck disable=SC2154 # files is the caller's
    printf '%s\0' "${files[@]}" | nice -n 19 xargs -0 -P "$WORKERS" -n "$(batch_share)" "$@"
}

# The real ImageMagick: a stand-in named convert may shadow it. Sets MOGRIFY
# and MOGRIFY_ARGS (empty when none is installed).
find_mogrify() {
    local candidate
    MOGRIFY="" MOGRIFY_ARGS=()
    for candidate in /usr/bin/mogrify-im6.q16 /usr/bin/mogrify /usr/bin/magick; do
        [[ -x "$candidate" ]] && { MOGRIFY=$candidate; break; }
    done
    [[ "$MOGRIFY" == */magick ]] && MOGRIFY_ARGS=(mogrify)
    [[ -n "$MOGRIFY" ]] || echo "ImageMagick is not installed (package imagemagick)" >&2
}

# thumbnail_peer NAME EDGE OUT: one round of a peer fitting the files into EDGE
# x EDGE as JPEG files in OUT; records its wall time in ms under NAME. Warns
# when a run did not write a thumbnail of every file.
thumbnail_peer() {
    local name=$1 edge=$2 out=$3 start made
    rm -rf "$out"
    mkdir -p "$out"
    start=${EPOCHREALTIME/./}
    case $name in
        vipsthumbnail)
            VIPS_CONCURRENCY=1 in_batches vipsthumbnail -s "$edge" -o "$out/%s.jpg" >/dev/null ;;
        imagemagick)
            MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 in_batches "$MOGRIFY" "${MOGRIFY_ARGS[@]}" \
                -path "$out" -define "jpeg:size=$((edge * 2))x$((edge * 2))" \
                -thumbnail "${edge}x${edge}" >/dev/null ;;
    esac
    record "$name" "$(ms_between "$start" "${EPOCHREALTIME/./}" 1 0)"
    made=$(find "$out" -name '*.jpg' | wc -l)
    ((made == ${#files[@]})) || echo "$name wrote $made of ${#files[@]} thumbnails" >&2
}
