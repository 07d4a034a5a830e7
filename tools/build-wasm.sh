#!/usr/bin/env bash
# Compiles the page's WebAssembly kernels (web/wasm/*.c) with clang's wasm32 target and SIMD, no C
# library, linked by wasm-ld (Debian's lld). Writes <out-dir>/lanczos.wasm only when its bytes
# change, so an unchanged kernel does not re-embed anything.
#   tools/build-wasm.sh <out-dir>
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?usage: tools/build-wasm.sh <out-dir>}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
clang --target=wasm32 -msimd128 -O3 -nostdlib -ffreestanding -Wall -Wextra -Werror \
  -c web/wasm/lanczos.c -o "$tmp/lanczos.o"
# The memory is exported so the page can grow it and lay its buffers out from __heap_base.
wasm-ld --no-entry --export-dynamic --export=__heap_base --strip-all --initial-memory=1048576 \
  "$tmp/lanczos.o" -o "$tmp/lanczos.wasm"
chmod 644 "$tmp/lanczos.wasm"
if ! cmp -s "$tmp/lanczos.wasm" "$out/lanczos.wasm"; then cp "$tmp/lanczos.wasm" "$out/lanczos.wasm.tmp" && mv "$out/lanczos.wasm.tmp" "$out/lanczos.wasm"; fi
