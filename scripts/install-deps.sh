#!/usr/bin/env bash
# Installs the Debian packages Quorvel needs, only when some are missing.
# Usage: scripts/install-deps.sh [build|test]
set -euo pipefail

# libqt6svg6 draws the program's own icons; fonts-wqy-zenhei has the Chinese,
# Japanese and Korean glyphs captions from those desks need.
build_pkgs=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-5compat-dev qt6-image-formats-plugins
            libqt6svg6 libexempi-dev libjpeg62-turbo-dev libsodium-dev zlib1g-dev googletest libgtest-dev
            fonts-dejavu-core fonts-wqy-zenhei clang-format-14)
# Independent readers of what we write, and real files other software wrote.
test_pkgs=(libimage-exiftool-perl exiv2 libtiff-tools libjpeg-turbo-progs poppler-utils xvfb xauth
           jmagick6-docs rawtran-doc checkit-tiff golang-github-rwcarlsen-goexif-dev
           forensics-samples-files)

want=("${build_pkgs[@]}")
[ "${1:-build}" = test ] && want+=("${test_pkgs[@]}")

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
