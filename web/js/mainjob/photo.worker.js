// The photo worker's program: its message loop, with the jobs of photo-jobs.js.

import { photoWorkerMain } from './photo-jobs.js';

photoWorkerMain();
