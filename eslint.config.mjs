// The page script is many files joined into one classic script, so a name declared at the top of
// one file is a global of all the others. The top-level declarations are collected here and handed
// to every file as globals; no-undef then catches a misspelt or missing name before a user does.
import fs from 'node:fs';
import path from 'node:path';
import globals from 'globals';
import js from '@eslint/js';
import { scriptFiles } from './tools/assemble-page.mjs';

function topLevelGlobals(files) {
  const names = {};
  for (const f of files) {
    const src = fs.readFileSync(path.join('web/js', f), 'utf8');
    for (const m of src.matchAll(/^(?:async\s+)?function\s*\*?\s*([A-Za-z_$][\w$]*)|^(const|let|var)\s+([A-Za-z_$][\w$]*)/gm)) {
      if (m[1]) names[m[1]] = 'readonly';
      else names[m[3]] = m[2] === 'const' ? 'readonly' : 'writable';
    }
  }
  return names;
}
const pageGlobals = topLevelGlobals(scriptFiles());
// The core sees only the other core files: a core call to a page function (toast, $) is an error.
const coreGlobals = topLevelGlobals(scriptFiles().filter((f) => f.startsWith('core/')));

export default [
  { ignores: ['node_modules/**', 'build/**', 'build-*/**', 'web/assets/**'] },
  js.configs.recommended,
  {
    files: ['web/js/**/*.js'],
    ignores: ['web/js/core/**'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'script',
      globals: { ...globals.browser, ort: 'readonly', ...pageGlobals },
    },
    rules: {
      'no-undef': 'error',
      'no-redeclare': ['error', { builtinGlobals: false }],
      'no-unused-vars': ['error', { vars: 'local', args: 'none', caughtErrors: 'none' }],
    },
  },
  {
    files: ['web/js/core/**/*.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'script',
      // The core runs without a document: only the language's own globals and the other core files.
      globals: { ...globals.es2021, TextEncoder: 'readonly', TextDecoder: 'readonly', ...coreGlobals },
    },
    rules: {
      'no-undef': 'error',
      'no-redeclare': ['error', { builtinGlobals: false }],
      'no-unused-vars': ['error', { vars: 'local', args: 'none', caughtErrors: 'none' }],
    },
  },
  {
    files: ['tests/**/*.mjs', 'tools/**/*.mjs', 'bench/**/*.mjs', 'eslint.config.mjs'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: { ...globals.node } },
    rules: { 'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none' }] },
  },
  {
    // Browser tests hand functions to page.evaluate: those run in the page, with its globals.
    files: ['tests/e2e/**/*.mjs', 'tests/looks/**/*.mjs', 'bench/**/*.mjs'],
    languageOptions: { globals: { ...globals.node, ...globals.browser, ...pageGlobals } },
  },
];
