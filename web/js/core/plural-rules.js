// Plural forms of counted messages: pluralText.
//
// A counted message has one text per plural category of its language ("Imported 1 image",
// "Imported 3 images"; Russian has one, few and many). The page keeps these in a table beside the
// message table; languages whose grammar does not inflect for number keep their one text there.
// An entry is { count: 'n', one: '...', few: '...', many: '...', other: '...' }: `count` names the
// placeholder that holds the number, the rest are texts by the categories of Intl.PluralRules.

const PLURAL_RULES = new Map();

function pluralCategory(locale, n) {
  let rules = PLURAL_RULES.get(locale);
  if (!rules) {
    try {
      rules = new Intl.PluralRules(locale);
    } catch {
      rules = new Intl.PluralRules('en');
    }
    PLURAL_RULES.set(locale, rules);
  }
  return rules.select(n);
}

// The text of `entry` for the count in vars[entry.count] under `locale`, or null when the entry or
// the count is missing (the caller then uses the message table's own text). A category the entry
// does not list falls back to `other`.
export function pluralText(entry, locale, vars) {
  if (!entry || !vars) return null;
  const n = Number(vars[entry.count || 'n']);
  if (!Number.isFinite(n)) return null;
  const form = entry[pluralCategory(locale, n)];
  return typeof form === 'string' ? form : typeof entry.other === 'string' ? entry.other : null;
}
