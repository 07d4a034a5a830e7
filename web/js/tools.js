// Batch tools: detail stitching, nine-grid, duplicate check, SKU spec images.
