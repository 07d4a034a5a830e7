// ID photos: ID_SIZES, applyIdPreset, applyIdSheet.
