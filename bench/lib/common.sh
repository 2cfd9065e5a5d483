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

median() {  # numbers on standard input, one a line; "n/a" for none
    sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "n/a"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

per_file() {  # START_NS END_NS COUNT: milliseconds a file
    awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN { printf "%.3f", (b - a) / 1e6 / n }'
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
flush_files_and_folders() {  # FILE...
    sync "$@"
    printf '%s\n' "$@" | xargs -r -n1 dirname | sort -u | xargs -r sync
}

# Warms the page cache with the files, so every program reads them alike.
warm() { cat "$@" >/dev/null; }
