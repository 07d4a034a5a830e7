#!/usr/bin/env bash
# Fills web/assets with the five files the launcher embeds: the ONNX Runtime Web files from the
# pinned npm package, and the two segmentation models. Models the user put in models/ (or in the
# folder named by LORVANTA_MODELS) are taken as they are; otherwise deterministic stand-ins are made.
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

# The stand-ins are generated every time (a fraction of a second) rather than judged by dates:
# that way a published model the user has since removed is replaced, and a changed generator
# always takes effect.
models_dir=${LORVANTA_MODELS:-models}
gen=$(mktemp -d)
trap 'rm -rf "$gen"' EXIT
/usr/bin/python3 tools/gen-models.py "$gen"
for f in u2netp.onnx birefnet-lite-512-fp16.onnx; do
  if [ -f "$models_dir/$f" ]; then
    echo "prepare-assets: using the supplied model $models_dir/$f" >&2
    copy_if_changed "$models_dir/$f" "$out/$f"
  else
    copy_if_changed "$gen/$f" "$out/$f"
  fi
done
