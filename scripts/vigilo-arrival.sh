#!/usr/bin/env bash
# A picture copied slowly into a folder Vigilo watches with tasks, through
# the real program (its own run loop, offscreen): the program starts with a
# watched folder whose incoming pictures get a stored description, then a
# writer copies a JPEG into the folder in PIECES pieces PAUSE seconds apart,
# through one descriptor, as a slow share or transfer program does. Prints
# when each piece went in and when the caption went in (the file's caption
# as exiftool reads it, looked at every 0.2 s), then the file's size against
# the source's and djpeg's verdict.
#
#   scripts/vigilo-arrival.sh [BUILD_DIR] [SOURCE_JPEG] [PIECES] [PAUSE]
# BUILD_DIR defaults to build/asan; without SOURCE_JPEG a 1.6 MB picture of
# noise is made with cjpeg.
set -euo pipefail
source "$(cd "$(dirname "$0")/.." && pwd)/bench/lib/common.sh"
BUILD_DIR=${1:-build/asan}
SOURCE=${2:-}
PIECES=${3:-20}
PAUSE=${4:-1.2}
PROGRAM="$BUILD_DIR/bin/Quorvel"
WRITER="$BUILD_DIR/bench/vigilo_bench"
for tool in "$PROGRAM" "$WRITER"; do [[ -x "$tool" ]] || { echo "missing $tool" >&2; exit 1; }; done
for tool in exiftool djpeg python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

offscreen_work vigilo-arrival
mkdir -p "$HOME" "$WORK/config/Quorvel/Clipboards" "$WORK/in"

if [[ -z "$SOURCE" ]]; then
    SOURCE="$WORK/source.jpg"
    command -v cjpeg >/dev/null || { echo "missing cjpeg (or give SOURCE_JPEG)" >&2; exit 1; }
    python3 - "$WORK/noise.ppm" <<'EOF'
import os, sys
width, height = 1500, 1200
with open(sys.argv[1], "wb") as out:
    out.write(b"P6 %d %d 255\n" % (width, height))
    out.write(os.urandom(width * height * 3))
EOF
    cjpeg -quality 90 "$WORK/noise.ppm" >"$SOURCE"
fi
size=$(stat -c %s "$SOURCE")

"$WRITER" "$WORK/config/Quorvel/PrefFile.prf" --tasks "$WORK/config/Quorvel/Clipboards/Arrivals" \
    "Captioned on arrival" "$WORK/in"
"$PROGRAM" >"$WORK/log" 2>&1 &
pid=$!
sleep 8  # the program starts and takes up its watch

start=$(date +%s.%N)
since() { awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }
python3 - "$SOURCE" "$WORK/in/arriving.jpg" "$PIECES" "$PAUSE" >"$WORK/pieces" <<'EOF' &
import os, sys, time
source, target, pieces, pause = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
data = open(source, "rb").read()
start = time.time()
fd = os.open(target, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
for piece in range(pieces):
    os.write(fd, data[len(data) * piece // pieces:len(data) * (piece + 1) // pieces])
    print("piece %d at %.1f s" % (piece + 1, time.time() - start), flush=True)
    if piece + 1 < pieces:
        time.sleep(pause)
os.close(fd)
print("closed at %.1f s" % (time.time() - start), flush=True)
EOF
writer=$!
captioned=""
while :; do
    if [[ -z "$captioned" && -s "$WORK/in/arriving.jpg" ]]; then
        caption=$(exiftool -s3 -IPTC:Caption-Abstract "$WORK/in/arriving.jpg" 2>/dev/null || true)
        [[ "$caption" == "Captioned on arrival" ]] && captioned=$(since)
    fi
    if ! kill -0 "$writer" 2>/dev/null && [[ -n "$captioned" ]]; then break; fi
    if awk -v s="$(since)" -v p="$PIECES" -v w="$PAUSE" 'BEGIN { exit !(s > p * w + 60) }'; then
        break
    fi
    sleep 0.2
done
wait "$writer" || true
sed -n '1p' "$WORK/pieces"
tail -2 "$WORK/pieces"
echo "caption went in at: ${captioned:-never} s"
echo "source: $size bytes; in the folder: $(stat -c %s "$WORK/in/arriving.jpg") bytes"
if djpeg -outfile /dev/null "$WORK/in/arriving.jpg" 2>"$WORK/djpeg"; then
    echo "djpeg: decodes$( [[ -s "$WORK/djpeg" ]] && echo ", with: $(cat "$WORK/djpeg")")"
else
    echo "djpeg: fails: $(cat "$WORK/djpeg")"
fi
