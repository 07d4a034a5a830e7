// Image library: addFiles, finishAdd, renderThumbs, selection, clearLibrary; rename preview.
