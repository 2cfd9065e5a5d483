#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and runs every one (or those named)
# for a given time, seeded with the corpus MakeFuzzSeeds writes and any folders
# given with -s. Runs at most -j harnesses at once. What a harness finds is
# kept in build/fuzz/findings; the summary gives runs, coverage and findings.
#
#   scripts/fuzz.sh [-t SECONDS] [-j PARALLEL] [-s FOLDER]... [HARNESS]...
#
#   -t  seconds each harness runs (default 600)
#   -j  harnesses at once (default 3)
#   -s  a folder of more seeds, given to every harness (repeatable)
#
# Each harness keeps the corpus it grows in build/fuzz/corpus/HARNESS, so a
# later run goes on from there. Exits 1 when a harness found something.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=600
parallel=3
extra=()
while getopts "t:j:s:" option; do
  case "$option" in
    t) seconds="$OPTARG" ;;
    j) parallel="$OPTARG" ;;
    s) extra+=("$(realpath "$OPTARG")") ;;
    *) sed -n '2,14p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[[ "$seconds" =~ ^[1-9][0-9]*$ && "$parallel" =~ ^[1-9][0-9]*$ ]] ||
  { echo "-t and -j take positive numbers" >&2; exit 2; }
command -v clang++ >/dev/null || { echo "clang++ is needed (apt-get install clang libclang-rt-dev)" >&2; exit 2; }

build=build/fuzz
CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_FUZZ=ON \
  -DQV_BUILD_TESTS=OFF >/dev/null
# Harnesses named are built alone, with the seed maker.
targets=()
[ $# -gt 0 ] && targets=(MakeFuzzSeeds "$@")
ninja -C "$build" -j"${QV_JOBS:-$parallel}" "${targets[@]}" >/dev/null

harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for source in */fuzz/*.cpp modules/*/fuzz/*.cpp; do
    [[ "$source" == tests/* ]] && continue  # the seed maker
    harnesses+=("$(basename "$source" .cpp)")
  done
fi

seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$build/findings" "$build/logs"
QT_QPA_PLATFORM=offscreen "$build/bin/MakeFuzzSeeds" "$seeds" >"$build/logs/MakeFuzzSeeds.log" 2>&1

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

run() {
  local name=$1
  local corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  local folders=("$corpus")
  [ -d "$seeds/$name" ] && folders+=("$seeds/$name")
  folders+=("${extra[@]}")
  # Packets nest deep enough to matter only past a megabyte; the check
  # against the toolkit also takes a padded file before a packet of 50,000
  # fields (its compact form, about 1.1 MB).
  local max_len=262144
  [ "$name" = XmpPacketFuzz ] && max_len=1310720
  [ "$name" = XmpCheckDiffFuzz ] && max_len=2097152
  # A unit that keeps a harness busy for seconds is a finding like a crash.
  "$build/bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$build/findings/$name-" \
    "${folders[@]}" >"$build/logs/$name.log" 2>&1
}

pids=()
names=()
for name in "${harnesses[@]}"; do
  [ -x "$build/bin/$name" ] || { echo "no harness $name" >&2; exit 2; }
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do sleep 1; done
  run "$name" &
  pids+=($!)
  names+=("$name")
done

failed=0
printf '%-24s %12s %8s %8s  %s\n' harness runs cov ft result
for i in "${!pids[@]}"; do
  name=${names[$i]}
  log="$build/logs/$name.log"
  result=clean
  wait "${pids[$i]}" || { result="FINDING (see $log)"; failed=1; }
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  line=$(grep -E '(#[0-9]+).*cov: ' "$log" | tail -1 || true)
  cov=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$line")
  ft=$(sed -n 's/.*ft: \([0-9]*\).*/\1/p' <<<"$line")
  printf '%-24s %12s %8s %8s  %s\n' "$name" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$result"
done
exit "$failed"
