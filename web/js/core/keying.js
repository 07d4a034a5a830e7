// Colour key and mattes: removeBgData, adjustMaskAlpha, the AI softness curve, matteTypeForIndex, idSheetPlan.
