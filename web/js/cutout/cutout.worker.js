// The cut-out worker's program: the jobs of cutout-jobs.js.

import { cutoutWorkerMain } from './cutout-jobs.js';

cutoutWorkerMain();
