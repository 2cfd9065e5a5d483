#!/usr/bin/env bash
# Regenerates samples/: small pictures with captions, drawn here and captioned
# with exiftool (an independent writer, so the program opens captions it did
# not write itself). Needs python3, cjpeg (libjpeg-turbo-progs) and exiftool.
set -euo pipefail
cd "$(dirname "$0")/.."
out=samples
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

make_ppm() {  # name width height r g b
  python3 - "$tmp/$1.ppm" "$2" "$3" "$4" "$5" "$6" <<'PY'
import sys
path, w, h, r, g, b = sys.argv[1], *map(int, sys.argv[2:])
with open(path, "wb") as f:
    f.write(b"P6 %d %d 255\n" % (w, h))
    row = bytearray()
    for y in range(h):
        for x in range(w):
            row += bytes(((r * x // w) & 255, (g * y // h) & 255, (b + x + y) & 255))
    f.write(row)
PY
}

make_ppm harbour 320 213 40 120 200
make_ppm market 240 320 220 160 60
make_ppm summit 320 240 120 200 90
cjpeg -quality 85 "$tmp/harbour.ppm" > "$out/harbour.jpg"
cjpeg -quality 85 "$tmp/market.ppm" > "$out/market.jpg"
cjpeg -quality 85 "$tmp/summit.ppm" > "$out/summit.jpg"

exiftool -q -overwrite_original -codedcharacterset=utf8 \
  -IPTC:Caption-Abstract='Fishing boats return to the harbour at dawn.' \
  -IPTC:Headline='Harbour at dawn' -IPTC:Keywords='harbour' -IPTC:Keywords='boats' \
  -IPTC:By-line='Ana Sørensen' -IPTC:City='Bergen' -IPTC:Country-PrimaryLocationName='Norway' \
  -IPTC:DateCreated=2026:05:14 -IPTC:Credit='Quorvel samples' -IPTC:Urgency=5 \
  -EXIF:Artist='Ana Sørensen' -EXIF:DateTimeOriginal='2026:05:14 05:42:10' "$out/harbour.jpg"
exiftool -q -overwrite_original -codedcharacterset=utf8 \
  -IPTC:Caption-Abstract='Spice stalls at the Saturday market — café owners buy early.' \
  -IPTC:Headline='Market day' -IPTC:Keywords='market' -IPTC:Keywords='spices' \
  -IPTC:By-line='Jules Martin' -IPTC:City='Lyon' -IPTC:Country-PrimaryLocationName='France' \
  -IPTC:DateCreated=2026:06:20 "$out/market.jpg"
# One picture without a caption, as photo desks receive them.
echo "samples written to $out/"
