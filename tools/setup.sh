#!/usr/bin/env bash
# Installs what building and testing need, once: Debian packages that are missing, then the npm
# packages from the lock file. The fonts are the faces the page's drawings are designed with
# (Liberation Sans is Arial's metric twin, Noto Sans CJK stands in for Microsoft YaHei) and the
# stock DejaVu Sans, which the browser suite also draws with; wine runs lorvanta.exe in the
# Windows suite; clang and lld (wasm-ld) compile the page's WebAssembly kernels; iproute2 brings
# up loopback in the network namespace each suite runs in. Safe to run again; it does nothing when
# everything is present.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake g++ make pkg-config clang-format clang lld
  libgtest-dev libgmock-dev googletest
  chromium
  fonts-liberation2 fonts-noto-cjk fonts-noto-color-emoji fonts-dejavu-core
  python3 python3-onnx python3-numpy
  unzip zip curl libarchive-tools
  libvips-tools imagemagick libheif-examples
  wine wine64 g++-mingw-w64-x86-64 dpkg-dev
  iproute2
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# Node.js may come from elsewhere than Debian (its own npm included): only install it when absent.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing Debian packages: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm packages, exactly as locked; reinstalled only when the lock file changed. onnxruntime-node
# (the benchmark's native peer) carries its CPU build; left to itself its install script would also
# fetch CUDA binaries from outside the registry, which nothing here uses.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  ONNXRUNTIME_NODE_INSTALL_CUDA=skip npm ci --no-audit --no-fund --loglevel=error
fi
