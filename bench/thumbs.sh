#!/usr/bin/env bash
# Thumbnails of 500 JPEGs of 12 megapixels fitted into 202 x 202 and written as
# JPEG files, as whole processes: ours through the gallery's worker pool
# (thumbs_bench, one thread per core, and one thread for comparison), next to
# vipsthumbnail and ImageMagick run as many processes at once as we have
# threads (xargs -P, each process on one thread, at the lowest priority, nice
# 19, as our decoding threads run). Every program writes its thumbnails into
# files. On a busy machine lowest-priority work waits for everything else: the
# times then say more about the machine than about the programs. The files are in the page cache; each time is the
# median of QV_BENCH_RUNS runs (default 3).
#
#   bench/thumbs.sh [BUILD_DIR]      (default: $QV_BUILD_DIR or ./build)
# The last line reads:
#   thumbnails: ours X ms (N threads; 1 thread Y ms), vipsthumbnail ... (N processes), imagemagick ..., ratio to best peer R
set -euo pipefail

BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
BENCH="$BUILD_DIR/bench/thumbs_bench"
GENERATOR="$BUILD_DIR/bench/assets_bench"
RUNS=${QV_BENCH_RUNS:-3}
COUNT=500
EDGE=202
# The gallery benchmark's inputs: made once, shared.
CACHE="${QV_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-bench}/gallery-12mp-$COUNT"
WORKERS=$(nproc)

[[ -x "$BENCH" ]] || { echo "missing $BENCH (build the thumbs_bench target)" >&2; exit 1; }
[[ -x "$GENERATOR" ]] || { echo "missing $GENERATOR (build the assets_bench target)" >&2; exit 1; }

if [[ ! -f "$CACHE/.complete" ]]; then
    mkdir -p "$(dirname "$CACHE")"
    have=$(df -Pm "$(dirname "$CACHE")" | awk 'NR==2 {print $4}')
    (( have >= 2000 )) || { echo "need 2000 MB free for $CACHE, have $have" >&2; exit 1; }
    rm -rf "$CACHE"
    echo "generating $COUNT files of 4000 x 3000 into $CACHE (once)" >&2
    "$GENERATOR" --generate "$CACHE" "$COUNT" 4000 3000
    touch "$CACHE/.complete"
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-thumbs-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cat "$CACHE"/*.jpg >/dev/null  # into the page cache for every program alike
files=("$CACHE"/*.jpg)
per_process=$(( (COUNT + WORKERS - 1) / WORKERS ))

now_ns() { date +%s%N; }
median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "n/a"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.0f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# timed NAME COMMAND...: runs COMMAND RUNS times into a fresh $WORK/out and
# prints the median wall time in ms; checks that every thumbnail was written.
timed() {
    local name=$1 i start made
    shift
    : >"$WORK/times"
    for ((i = 0; i < RUNS; i++)); do
        rm -rf "$WORK/out"
        mkdir -p "$WORK/out"
        start=$(now_ns)
        "$@" >/dev/null
        awk -v a="$start" -v b="$(now_ns)" 'BEGIN { printf "%.0f\n", (b - a) / 1e6 }' >>"$WORK/times"
        made=$(find "$WORK/out" -name '*.jpg' | wc -l)
        (( made == COUNT )) || echo "$name wrote $made of $COUNT thumbnails" >&2
    done
    median <"$WORK/times"
}

in_processes() {  # COMMAND...: the files in WORKERS processes at once
    printf '%s\0' "${files[@]}" | nice -n 19 xargs -0 -P "$WORKERS" -n "$per_process" "$@"
}

ours_ms=$(timed ours "$BENCH" "$CACHE" "$EDGE" 0 "$WORK/out")
single_ms=$(timed ours "$BENCH" "$CACHE" "$EDGE" 1 "$WORK/out")

vips=n/a
if command -v vipsthumbnail >/dev/null; then
    vips_ms=$(VIPS_CONCURRENCY=1 timed vipsthumbnail in_processes vipsthumbnail -s "$EDGE" -o "$WORK/out/%s.jpg")
    vips="$vips_ms ms"
fi

magick=n/a
MOGRIFY=""
for candidate in /usr/bin/mogrify-im6.q16 /usr/bin/mogrify /usr/bin/magick; do
    [[ -x "$candidate" ]] && { MOGRIFY=$candidate; break; }
done
if [[ -n "$MOGRIFY" ]]; then
    args=(-path "$WORK/out" -define "jpeg:size=$((EDGE * 2))x$((EDGE * 2))" -thumbnail "${EDGE}x${EDGE}")
    [[ "$MOGRIFY" == */magick ]] && args=(mogrify "${args[@]}")
    im_ms=$(MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 timed imagemagick in_processes "$MOGRIFY" "${args[@]}")
    magick="$im_ms ms"
fi

best=$(printf '%s\n' "${vips_ms:-}" "${im_ms:-}" | grep -v '^$' | sort -g | head -1 || true)
ratio=n/a
[[ -n "$best" ]] && ratio=$(awk -v a="$ours_ms" -v b="$best" 'BEGIN { printf "%.2f", a / b }')
echo "thumbnails: ours $ours_ms ms ($WORKERS threads; 1 thread $single_ms ms), vipsthumbnail $vips ($WORKERS processes), imagemagick $magick ($WORKERS processes), ratio to best peer $ratio"
