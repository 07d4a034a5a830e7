// Batch-tool plans: slicePlan, nineGridPlan, the difference hash, Hamming distance, grouping, the SKU variant list.
