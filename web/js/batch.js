// Batch runner, results and downloads: runBatch, processAll, renderResults, downloadBlob, downloadZip.
