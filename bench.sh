#!/usr/bin/env bash
# Runs every benchmark and ends with one line per benchmark:
#   NAME: ours X, PEER Y, ..., ratio to best peer R
# Generated inputs live in one cache folder outside the clone, made once.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"
scripts/install-deps.sh test
export QV_BENCH_CACHE="${QV_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-bench}"
mkdir -p "$QV_BENCH_CACHE"

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=ON >/dev/null
ninja -C "$build" -j"$(nproc)"
export QV_BUILD_DIR="$here/$build"

results=()
for b in bench/*.sh; do
  [ -e "$b" ] || continue
  line=$(bash "$b" | tail -n 1)
  results+=("$line")
done
echo
printf '%s\n' "${results[@]}"
