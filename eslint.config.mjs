// The page is ES modules: an import names every use of another module, so no-undef catches a
// misspelt or missing name, and the core sees only the language's own globals.
import globals from 'globals';
import js from '@eslint/js';
import { TEST_SURFACE_NAMES } from './web/js/app/test-names.js';

// What the core may not reach: the window and its document, storage and the browser's other objects.
const BROWSER_ONLY = ['window', 'self', 'globalThis', 'document', 'navigator', 'location', 'localStorage', 'sessionStorage', 'indexedDB', 'fetch'];

// The names a browser test's page functions may use: those the test surface publishes.
const TEST_SURFACE = Object.fromEntries(
  TEST_SURFACE_NAMES.flatMap(([, names]) => names)
    .concat(['lorvantaHooks', 'holdBatch'])
    .map((n) => [n, 'readonly']),
);

const moduleRules = {
  'no-undef': 'error',
  'no-unused-vars': ['error', { vars: 'all', args: 'none', caughtErrors: 'none' }],
};

export default [
  { ignores: ['node_modules/**', 'build/**', 'build-*/**', 'web/assets/**', '.cache/**'] },
  js.configs.recommended,
  {
    files: ['web/js/**/*.js'],
    ignores: ['web/js/core/**', 'web/js/**/*.worker.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: { ...globals.browser, ort: 'readonly' } },
    rules: moduleRules,
  },
  {
    // A worker's program runs in its own global scope, without a document.
    files: ['web/js/**/*.worker.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: { ...globals.worker } },
    rules: moduleRules,
  },
  {
    files: ['web/js/core/**/*.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      // The core runs without a document: only the language's own globals, with the text codecs,
      // WebAssembly and the console, which node has as well.
      globals: { ...globals.es2021, TextEncoder: 'readonly', TextDecoder: 'readonly', WebAssembly: 'readonly', console: 'readonly' },
    },
    rules: { ...moduleRules, 'no-restricted-globals': ['error', ...BROWSER_ONLY] },
  },
  {
    files: ['tests/**/*.mjs', 'tools/**/*.mjs', 'bench/**/*.mjs', 'eslint.config.mjs'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: { ...globals.node } },
    rules: { 'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none' }] },
  },
  {
    // Browser tests hand functions to page.evaluate: those run in the page, where the test surface
    // publishes its names on window.
    files: ['tests/e2e/**/*.mjs', 'tests/looks/**/*.mjs', 'bench/**/*.mjs'],
    languageOptions: { globals: { ...globals.node, ...globals.browser, ...TEST_SURFACE } },
  },
];
