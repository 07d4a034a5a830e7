#!/usr/bin/env bash
# Fills web/assets with the five files the launcher embeds: the ONNX Runtime Web files from the
# pinned npm package, and the two segmentation models. Models the user put in models/ (or in the
# folder named by LORVANTA_MODELS) are taken as they are; otherwise deterministic stand-ins are made.
set -euo pipefail
cd "$(dirname "$0")/.."
out=web/assets
mkdir -p "$out"

copy_if_changed() { # src dst
  if ! cmp -s "$1" "$2"; then cp "$1" "$2.tmp" && mv "$2.tmp" "$2"; fi
}

dist=node_modules/onnxruntime-web/dist
for f in ort.min.js ort-wasm-simd-threaded.mjs ort-wasm-simd-threaded.wasm; do
  copy_if_changed "$dist/$f" "$out/$f"
done

models_dir=${LORVANTA_MODELS:-models}
need_gen=0
for f in u2netp.onnx birefnet-lite-512-fp16.onnx; do
  if [ -f "$models_dir/$f" ]; then
    copy_if_changed "$models_dir/$f" "$out/$f"
  elif [ ! -f "$out/$f" ] || [ tools/gen-models.py -nt "$out/$f" ] || [ -f "$out/.published-$f" ]; then
    need_gen=1
  fi
done
if [ "$need_gen" = 1 ]; then
  /usr/bin/python3 tools/gen-models.py "$out"
fi
