// The segmentation worker's program: the jobs of ai-jobs.js.

import { aiWorkerMain } from './ai-jobs.js';

aiWorkerMain();
