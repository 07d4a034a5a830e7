// Cutout and backdrops: makeCutout, drawSubject, fillMatteBackground, scene picture.
