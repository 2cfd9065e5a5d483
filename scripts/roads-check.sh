#!/usr/bin/env bash
# Checks every save road on third-party pictures: the test images of two
# public metadata suites (exiv2 0.27.6 and ExifTool 12.57), each JPEG, TIFF,
# CR2, NEF, DNG, PSD and PNG at the top of their image folders. Each picture
# is copied into a scratch folder and gets Caption "Roads check caption" and
# City "Lutetia" through the editor's own save, the multi-picture save with
# the automatic insert "Always" (three pictures at once), the batch insert of
# a stored description, the Portling import and Tessily's Replace All in
# Files; then exiftool, djpeg and the script's own readers judge the files,
# and the same road runs again and must write nothing.
#
#   ninja -C build/asan RoadsCheck      # built with the tests
#   scripts/roads-check.sh [-b BUILD_DIR] [-o OUT_DIR] [-r ROADS] [-j] [NAME...]
#
# BUILD_DIR defaults to build/asan, OUT_DIR to a new folder under /tmp;
# ROADS is a comma list (single,multi-always,batch-insert,portling,tessily);
# NAMEs limit the run to those pictures (file names in the suites); -j judges
# the files an earlier run left in OUT_DIR again, without running the roads
# (after a change to the judging). OUT_DIR
# gets report.md (the table, refusals, what is filtered and why) and
# results.json (every check of every picture). It takes about 15 minutes
# under the sanitizers. The suites are downloaded once, as Debian's source
# packages, into QV_ROADS_CACHE (default ~/.cache/quorvel-roads-check), which
# may also point at a folder where they are already unpacked. Needs curl,
# tar with xz, exiftool, djpeg and python3 (exiv2 too, to tell IIM blocks
# exiftool does not read). Not part of ./test.sh: it downloads and takes long.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build/asan"
out=""
roads="single,multi-always,batch-insert,portling,tessily"
rejudge=()
while getopts "b:o:r:j" opt; do
  case "$opt" in
    j) rejudge=(--rejudge) ;;
    b) build="$OPTARG" ;;
    o) out="$OPTARG" ;;
    r) roads="$OPTARG" ;;
    *) sed -n '2,26p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
for tool in curl tar exiftool djpeg python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
driver="$build/tests/RoadsCheck"
[ -x "$driver" ] || { echo "no driver at $driver (ninja -C $build RoadsCheck)" >&2; exit 1; }

cache="${QV_ROADS_CACHE:-$HOME/.cache/quorvel-roads-check}"
mkdir -p "$cache"
fetch() {  # URL, folder it unpacks to
  [ -d "$cache/$2" ] && return
  local archive="$cache/${1##*/}"
  if [ ! -f "$archive" ]; then
    curl -fL --retry 3 -o "$archive.part" "$1"
    mv "$archive.part" "$archive"
  fi
  tar -xf "$archive" -C "$cache"
  [ -d "$cache/$2" ] || { echo "$archive did not unpack to $2" >&2; exit 1; }
}
fetch http://deb.debian.org/debian/pool/main/e/exiv2/exiv2_0.27.6.orig.tar.gz exiv2-0.27.6
fetch http://deb.debian.org/debian/pool/main/libi/libimage-exiftool-perl/libimage-exiftool-perl_12.57+dfsg.orig.tar.xz \
  Image-ExifTool-12.57

[ -n "$out" ] || out=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-roads-XXXXXX")
mkdir -p "$out"
exec python3 "$here/scripts/roads-check.py" "${rejudge[@]}" --driver "$driver" --out "$out" --roads "$roads" \
  --lsan "$here/scripts/lsan.supp" \
  --suite "e2=$cache/exiv2-0.27.6/test/data" --suite "et=$cache/Image-ExifTool-12.57/t/images" "$@"
