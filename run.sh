#!/usr/bin/env bash
# Installs what is missing, builds Quorvel and starts it.
#   ./run.sh                 opens a fresh copy of the bundled samples
#   ./run.sh FOLDER|FILES... opens those
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"
scripts/install-deps.sh build

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" -j"$(nproc)" Quorvel

if [ $# -eq 0 ]; then
  # Running the program never changes the repository: it works on a copy.
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-samples-XXXXXX")
  cp -r samples "$scratch/"
  set -- "$scratch/samples"
  echo "Opening a copy of the samples in $scratch/samples"
fi
exec "$build/bin/Quorvel" "$@"
