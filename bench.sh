#!/usr/bin/env bash
# Runs every benchmark and ends with one line per benchmark:
#   NAME: ours X, PEER Y, ..., ratio to best peer R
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

results=()
for b in bench/*.sh; do
  [ -e "$b" ] || continue
  # Every result line of the script ("NAME: ours ..."), not only its last.
  while IFS= read -r line; do results+=("$line"); done < <(bash "$b" | grep -E '^[a-z_]+: ours ')
done
echo
printf '%s\n' "${results[@]}"
