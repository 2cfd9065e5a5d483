#!/usr/bin/env bash
# Installs what is missing, builds Quorvel with its plug-ins and starts it.
#   ./run.sh                 opens a fresh copy of the bundled samples
#   ./run.sh FOLDER|FILES... opens those
# QV_JOBS=N limits the build to N parallel jobs (default: every core).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"
jobs="${QV_JOBS:-$(nproc)}"
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || { echo "QV_JOBS must be a positive number, not '$jobs'" >&2; exit 2; }
scripts/install-deps.sh build

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_BUILD_TESTS=OFF >/dev/null
# Every target of a build without tests is one the program runs with (the
# executable, its libraries and the plug-ins of the Modules folder) or the
# tool in tools/ that makes the user guide's pictures (scripts/guide-shots.sh).
ninja -C "$build" -j"$jobs"

if [ $# -eq 0 ]; then
  # Running the program never changes the repository: it works on a copy,
  # which goes away with the program.
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-samples-XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  cp -r samples "$scratch/"
  set -- "$scratch/samples"
  echo "Opening a copy of the samples in $scratch/samples (removed when the program ends)"
fi
"$build/bin/Quorvel" "$@"
