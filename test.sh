#!/usr/bin/env bash
# Installs what is missing, builds once with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test of that build.
# QV_JOBS=N limits building and testing to N parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")"
jobs="${QV_JOBS:-$(nproc)}"
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || { echo "QV_JOBS must be a positive number, not '$jobs'" >&2; exit 2; }
scripts/install-deps.sh test

# Every tracked source must already be in the house format.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run -Werror

build=build/asan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON >/dev/null
ninja -C "$build" -j"$jobs"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Tests keep their settings, data and trash in their own temporary folders;
# these only make sure nothing reaches the real home folder even so.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
       XDG_CACHE_HOME="$scratch/cache" TMPDIR="$scratch"
mkdir -p "$HOME"
ctest --test-dir "$build" --output-on-failure -j"$jobs"
