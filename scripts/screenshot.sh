#!/usr/bin/env bash
# Starts the built program on a virtual X display with a picture (it opens in
# the caption editor) or a folder (it opens as a gallery), waits for the window
# to fill in, and saves a screenshot of the whole screen.
#
#   scripts/screenshot.sh [BUILD_DIR] [PICTURE_OR_FOLDER] [OUTPUT.png]
#
# BUILD_DIR defaults to build/release (made by ./run.sh), the document to the
# bundled samples folder, OUTPUT to screenshot.png in the current folder. The
# program works on a copy of the document, with its settings in a scratch
# folder, so neither the repository nor the user's settings change; thumbnails
# the gallery makes go into the copies only.
# Needs xvfb-run and ImageMagick's import.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/release}"
document="${2:-$here/samples}"
output="${3:-$PWD/screenshot.png}"
wait_seconds="${QV_SCREENSHOT_WAIT:-10}"

program="$build/bin/Quorvel"
[ -x "$program" ] || { echo "no program at $program (build it first)" >&2; exit 1; }
[ -e "$document" ] || { echo "nothing at $document" >&2; exit 1; }
for tool in xvfb-run import; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
case "$output" in /*) ;; *) output="$PWD/$output" ;; esac

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-shot-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
copy="$scratch/$(basename "$document")"
cp -r "$document" "$copy"
mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/cache"

# Runs inside the virtual display: the program in the background, the
# screenshot after the wait, then the program is ended.
cat > "$scratch/inside.sh" <<'INSIDE'
#!/usr/bin/env bash
set -u
program=$1 copy=$2 output=$3 wait_seconds=$4
log="$(dirname "$copy")/program.log"
"$program" "$copy" >"$log" 2>&1 &
pid=$!
sleep "$wait_seconds"
status=0
if kill -0 "$pid" 2>/dev/null; then
  import -window root "$output" || status=$?
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
else
  echo "the program ended before the screenshot; its output:" >&2
  cat "$log" >&2
  status=1
fi
exit "$status"
INSIDE
chmod +x "$scratch/inside.sh"

env HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
    XDG_CACHE_HOME="$scratch/cache" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1400x1000x24" \
  "$scratch/inside.sh" "$program" "$copy" "$output" "$wait_seconds"
echo "screenshot: $output"
