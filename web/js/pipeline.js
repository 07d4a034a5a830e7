// Per-image processing: rotatedSource, processOne, adjustmentFilter, fillPlainBackground, colour presets.
