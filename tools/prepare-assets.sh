#!/usr/bin/env bash
# Fills web/assets with the files the launcher embeds: the ONNX Runtime Web files, libheif's
# WebAssembly build and the image-q quantiser from the pinned npm packages, the page's own
# WebAssembly kernels (tools/build-wasm.sh), and the two segmentation models (below).
# A file is rewritten only when its bytes change, so an unchanged tree does not re-embed anything.
# LORVANTA_ASSET_OUT names another output folder (the tests use one of their own).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${LORVANTA_ASSET_OUT:-web/assets}
mkdir -p "$out"

copy_if_changed() { # src dst
  if ! cmp -s "$1" "$2"; then cp "$1" "$2.tmp" && mv "$2.tmp" "$2"; fi
}

dist=node_modules/onnxruntime-web/dist
for f in ort.min.js ort-wasm-simd-threaded.mjs ort-wasm-simd-threaded.wasm; do
  copy_if_changed "$dist/$f" "$out/$f"
done
# The HEIC decoder (loaded by its worker, which fetches the .wasm beside it) and the quantiser
# (an ES module the palette encoder imports).
copy_if_changed node_modules/libheif-js/libheif-wasm/libheif.js "$out/libheif.js"
copy_if_changed node_modules/libheif-js/libheif-wasm/libheif.wasm "$out/libheif.wasm"
copy_if_changed node_modules/image-q/dist/esm/image-q.mjs "$out/image-q.mjs"
# The page's own WebAssembly kernels, compiled from web/wasm.
tools/build-wasm.sh "$out"

# The models, for each of the two files, first match wins:
#  1. the user's own file in models/ (or the folder named by LORVANTA_MODELS), taken as it is;
#  2. the ISNet networks of the pinned npm package @imgly/background-removal-data, joined from
#     their checked chunks and wrapped to the page's model contract (tools/wrap-isnet.py, cached
#     in .cache/models, so an unchanged package costs a fraction of a second);
#  3. when that package is not installed, the deterministic stand-ins of tools/gen-models.py,
#     which the page marks as basic models. A package that is there but damaged stops the build.
# LORVANTA_MODEL_PACKAGE names another copy of the package (the tests use a missing one).
# The stand-ins are generated every time (a fraction of a second) rather than judged by dates:
# that way a model the user has since removed is replaced, and a changed generator always takes
# effect.
models_dir=${LORVANTA_MODELS:-models}
package=${LORVANTA_MODEL_PACKAGE:-node_modules/@imgly/background-removal-data}
gen=$(mktemp -d)
trap 'rm -rf "$gen"' EXIT
networks=""
if [ -f "$package/dist/resources.json" ]; then
  networks=.cache/models/wrapped
  /usr/bin/python3 tools/wrap-isnet.py "$package" "$networks" .cache/models
else
  echo "prepare-assets: $package is not installed; the AI modes get the basic stand-in models" >&2
  /usr/bin/python3 tools/gen-models.py "$gen"
fi
for f in u2netp.onnx birefnet-lite-512-fp16.onnx; do
  if [ -f "$models_dir/$f" ]; then
    echo "prepare-assets: using the supplied model $models_dir/$f" >&2
    copy_if_changed "$models_dir/$f" "$out/$f"
  elif [ -n "$networks" ]; then
    copy_if_changed "$networks/$f" "$out/$f"
  else
    copy_if_changed "$gen/$f" "$out/$f"
  fi
done
