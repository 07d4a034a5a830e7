// Canvas encoding: canvasToBlob, encodeCanvas.
