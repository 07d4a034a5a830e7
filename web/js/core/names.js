// Output names, escaping and byte counts: sanitizeFilename, baseName, renameOne, dedupeNames, extFor, esc, formatBytes, isImageFile.
