#!/usr/bin/env bash
# Makes the user guide's pictures from the program itself: guide_shots starts
# the built program on a virtual X display, opens a copy of the bundled
# samples, reaches each window as a user does (menu, key, context menu) and
# saves each one as a PNG, printing the menu road that opened it.
#
#   scripts/guide-shots.sh [BUILD_DIR] [OUT_DIR]
#
# BUILD_DIR defaults to build/release (made by ./run.sh, which builds the tool
# with the program), OUT_DIR to docs/images. It builds nothing. The program
# works on a copy of the samples with its settings in a scratch folder, so
# neither the repository nor the user's settings change.
# Needs xvfb-run.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/release}"
out="${2:-$here/docs/images}"

tool="$build/tools/guide_shots"
[ -x "$tool" ] || { echo "no $tool (build it first: ninja -C $build guide_shots)" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed" >&2; exit 1; }
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
mkdir -p "$out"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-guide-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/cache"

env HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
    XDG_CACHE_HOME="$scratch/cache" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1400x1000x24" \
  "$tool" --out "$out" --samples "$here/samples" --modules "$build/bin/Modules" \
          --ostel "$build/bin/OptionalModules/Ostel.Module"
echo "pictures: $out"
