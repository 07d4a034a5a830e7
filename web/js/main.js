// The page's script: start-up, and the names the tests and outside scripts may reach.
import './shell/start.js';
import './shell/test-surface.js';
