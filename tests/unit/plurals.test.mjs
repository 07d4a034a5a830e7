import test from 'node:test';
import assert from 'node:assert/strict';
import { I18N, LANGS } from '../../web/js/ui/messages.js';
import { PLURALS } from '../../web/js/ui/plural-messages.js';

const placeholders = (s) => (s.match(/\{[^{}]*\}/g) || []).sort();

test('every counted message covers its language plural categories with the placeholders of its zh text', () => {
  for (const [code, entries] of Object.entries(PLURALS)) {
    const tag = LANGS.find((l) => l.code === code).htmlLang;
    // The categories that counts of files and images reach (0 to 1000); French and Spanish also
    // have "many" for millions, which falls back to "other".
    const rules = new Intl.PluralRules(tag);
    const categories = [...new Set(Array.from({ length: 1001 }, (_, n) => rules.select(n)))];
    assert.ok(categories.length > 1, `${code} does not inflect for number: its one text lives in the message table`);
    for (const [key, entry] of Object.entries(entries)) {
      assert.ok(I18N.zh[key], `${code}.${key} is a key of the message table`);
      assert.ok(placeholders(I18N.zh[key]).includes('{' + entry.count + '}'), `${code}.${key} counts a placeholder of the text`);
      for (const cat of categories) {
        const s = entry[cat];
        assert.equal(typeof s, 'string', `${code}.${key}.${cat}`);
        assert.deepEqual(placeholders(s), placeholders(I18N.zh[key]), `${code}.${key}.${cat}`);
      }
      const forms = Object.keys(entry).filter((k) => k !== 'count');
      const all = rules.resolvedOptions().pluralCategories;
      assert.deepEqual(forms.filter((f) => !all.includes(f)), [], `${code}.${key} has no forms its language lacks`);
    }
  }
});

test('the table text of a counted message is its other form', () => {
  for (const [code, entries] of Object.entries(PLURALS)) {
    for (const [key, entry] of Object.entries(entries)) {
      if (key === 'countInfo' || key === 'added') continue; // older texts, still right for a count of many
      assert.equal(I18N[code][key], entry.other, `${code}.${key}`);
    }
  }
});
