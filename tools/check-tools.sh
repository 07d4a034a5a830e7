#!/usr/bin/env bash
# Before the suites run: every program they call is present, or the run stops here with the
# Debian package to install. tools/setup.sh installs all of them; this catches a setup that could
# not, rather than letting a suite pass on less.
set -uo pipefail

# command or path, then the Debian package that provides it
tools=(
  /usr/bin/chromium chromium
  vips libvips-tools
  vipsheader libvips-tools
  vipsthumbnail libvips-tools
  convert imagemagick
  identify imagemagick
  unzip unzip
  zip zip
  /usr/bin/bsdtar libarchive-tools
  dpkg-deb dpkg
  apt-get apt
  ip iproute2
  unshare util-linux
  clang-format clang-format
  clang clang
  wasm-ld lld
  x86_64-w64-mingw32-g++ g++-mingw-w64-x86-64
)
[ "${LORVANTA_SKIP_WINE:-}" = 1 ] || tools+=(wine wine wineserver wine)

missing=()
for ((i = 0; i < ${#tools[@]}; i += 2)); do
  t=${tools[i]} pkg=${tools[i + 1]}
  if [[ $t == /* ]]; then [ -x "$t" ] || missing+=("$t (Debian package $pkg)"); else command -v "$t" >/dev/null || missing+=("$t (Debian package $pkg)"); fi
done
/usr/bin/python3 -c 'import onnx, numpy' 2>/dev/null || missing+=("onnx and numpy for /usr/bin/python3 (Debian packages python3-onnx python3-numpy)")
for f in fonts-liberation2 fonts-noto-cjk fonts-noto-color-emoji fonts-dejavu-core; do
  dpkg-query -W -f='${Status}' "$f" 2>/dev/null | grep -q 'install ok installed' || missing+=("fonts of the browser suite (Debian package $f)")
done

if [ ${#missing[@]} -gt 0 ]; then
  printf 'check-tools: missing %s\n' "${missing[@]}" >&2
  echo "check-tools: install the packages named above (tools/setup.sh does so) and run again" >&2
  exit 1
fi
