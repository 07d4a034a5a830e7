// Target sizes and fitting: PRESETS, targetSize, fitCalc, fitCalcFocal, smartFocal, posXY.
