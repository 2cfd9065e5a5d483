#!/usr/bin/env bash
# Runs the benchmarks and ends with one line per result:
#   NAME: ours X UNIT [LOW-HIGH], PEER Y [LOW-HIGH], ..., ratio to best peer R; load A at start, B at end
# (medians of alternating rounds, the spread in brackets; bench/lib/common.sh).
# Every bench/*.sh is a benchmark: it names its lines in a "# Lines:" comment
# and prints them in that form. Adding a benchmark is adding a script; this
# harness needs no change for it.
#
#   ./bench.sh                  every line
#   ./bench.sh startup save_batch_300_durable   only those lines
#   ./bench.sh save captions    only the lines of bench/save.sh and bench/captions.sh
#   QV_BENCH_RUNS=N             rounds per line (default and least 5)
#   QV_BENCH_SCALE=N            every file count divided by N: a check that the
#                               lines run, not a result (default 1)
#   QV_JOBS=N                   parallel build jobs (default: every core)
#   QV_BENCH_JOURNALED_DIR=DIR  a folder on a journaled ext4 for the small-file
#                               save line's second run (default: a loop file
#                               made with mkfs.ext4, mounted where the user may)
# Generated inputs live in one cache folder outside the clone, made once.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"
jobs="${QV_JOBS:-$(nproc)}"
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || { echo "QV_JOBS must be a positive number, not '$jobs'" >&2; exit 2; }

scripts/install-deps.sh test
# What only the benchmarks use: the thumbnail peers (vipsthumbnail,
# ImageMagick), the picture browsers the window lines compare with (Geeqie,
# gThumb), a D-Bus session for them, the X libraries of the driver, strace
# (the flushes counted) and GNU time (peak memory).
bench_pkgs=(libvips-tools imagemagick geeqie gthumb dbus-daemon libx11-dev libxdamage-dev libxtst-dev
    strace time)
missing=()
for p in "${bench_pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
export QV_BENCH_CACHE="${QV_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-bench}"
mkdir -p "$QV_BENCH_CACHE"

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=ON >/dev/null
ninja -C "$build" -j"$jobs"
export QV_BUILD_DIR="$here/$build"

lines_of() { sed -n 's/^# Lines: //p' "$1"; }  # SCRIPT: the lines it prints

# Each name is a line or a script; a script runs once, for every line asked of it.
scripts=()
declare -A asked=()
if [ $# -gt 0 ]; then
  for name in "$@"; do
    found=""
    if [ -e "bench/$name.sh" ]; then
      found="bench/$name.sh"
      asked[$found]="${asked[$found]:-} $(lines_of "$found")"
    else
      for s in bench/*.sh; do
        if [[ " $(lines_of "$s") " == *" $name "* ]]; then
          found=$s
          asked[$found]="${asked[$found]:-} $name"
        fi
      done
    fi
    [ -n "$found" ] || { echo "no line or benchmark named $name" >&2; exit 2; }
    [[ " ${scripts[*]:-} " == *" $found "* ]] || scripts+=("$found")
  done
else
  scripts=(bench/*.sh)
fi

results=()
failed=()
for b in "${scripts[@]}"; do
  echo "== $b" >&2
  # Every result line of the script ("NAME: ours ..."), not only its last; a
  # benchmark that fails is named at the end instead of ending the run.
  if ! QV_BENCH_LINES="${asked[$b]:-}" bash "$b" >"$here/$build/last-bench.out"; then failed+=("$b"); fi
  while IFS= read -r line; do results+=("$line"); done \
    < <(grep -E '^[a-z0-9_]+: ours ' "$here/$build/last-bench.out" || true)
done
echo
printf '%s\n' "${results[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  printf 'failed: %s\n' "${failed[@]}" >&2
  exit 1
fi
