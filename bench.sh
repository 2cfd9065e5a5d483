#!/usr/bin/env bash
# Runs the benchmarks and ends with one line per result:
#   NAME: ours X, PEER Y, ..., ratio to best peer R
# Every bench/*.sh is a benchmark: it prints its result lines in that form
# (any number of them) and may source bench/lib/common.sh for the shared
# helpers (medians, durable flushes of peers, free-space checks). Adding a
# benchmark is adding a script; this harness needs no change for it.
#
#   ./bench.sh              every benchmark
#   ./bench.sh save captions  only bench/save.sh and bench/captions.sh
#   QV_BENCH_RUNS=N         runs per measurement (default 3; lines give medians)
# Generated inputs live in one cache folder outside the clone, made once.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"
scripts/install-deps.sh test
# Peers only the benchmarks use: vipsthumbnail, ImageMagick, and GNU time for peak memory.
for p in libvips-tools imagemagick time; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" && continue
  if [ "$(id -u)" -ne 0 ]; then sudo apt-get install -y "$p"; else apt-get install -y "$p"; fi
done
export QV_BENCH_CACHE="${QV_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-bench}"
mkdir -p "$QV_BENCH_CACHE"

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=ON >/dev/null
ninja -C "$build" -j"$(nproc)"
export QV_BUILD_DIR="$here/$build"

scripts=()
if [ $# -gt 0 ]; then
  for name in "$@"; do scripts+=("bench/$name.sh"); done
else
  scripts=(bench/*.sh)
fi

results=()
failed=()
for b in "${scripts[@]}"; do
  [ -e "$b" ] || { failed+=("$b (no such benchmark)"); continue; }
  echo "== $b" >&2
  # Every result line of the script ("NAME: ours ..."), not only its last; a
  # benchmark that fails is named at the end instead of ending the run.
  if ! bash "$b" >"$here/$build/last-bench.out"; then failed+=("$b"); fi
  while IFS= read -r line; do results+=("$line"); done \
    < <(grep -E '^[a-z0-9_]+: ours ' "$here/$build/last-bench.out" || true)
done
echo
printf '%s\n' "${results[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  printf 'failed: %s\n' "${failed[@]}" >&2
  exit 1
fi
