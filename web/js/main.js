// The page's script: start-up, and the names the tests and outside scripts may reach.
import './app/start.js';
import './app/test-surface.js';
