// Message lookup and the start language, without the page: lookupText, chooseLang.

// Text of `key` in language `code` of the table, else the zh text, else the key itself.
// Placeholders are replaced literally, one name after another in the record's order (callers put
// file names last, so a brace inside a file name is never taken for a placeholder of a later name).
export function lookupText(table, code, key, vars) {
  const own = table[code] && table[code][key];
  const zh = table.zh && table.zh[key];
  let s = own ? own : zh ? zh : key;
  if (vars) {
    for (const name of Object.keys(vars)) s = s.split('{' + name + '}').join(String(vars[name]));
  }
  return s;
}

// Browser tags by prefix, first match wins; the order matters ("zh-tw" before "zh").
const LANG_PREFIXES = [
  [['zh-tw', 'zh-hk', 'zh-mo', 'zh-hant'], 'zhTW'],
  [['zh'], 'zh'],
  [['vi'], 'vi'],
  [['ms'], 'ms'],
  [['id', 'in'], 'id'],
  [['fr'], 'fr'],
  [['ja'], 'ja'],
  [['ru'], 'ru'],
  [['es'], 'es'],
  [['en'], 'en'],
];

// The language to start with: the stored code when it is one of `codes`, else the browser's tag
// by prefix, else zh.
export function chooseLang(stored, tag, codes) {
  if (stored && codes.includes(stored)) return stored;
  const low = String(tag || 'zh').toLowerCase();
  for (const [prefixes, code] of LANG_PREFIXES) {
    if (prefixes.some((p) => low.startsWith(p))) return code;
  }
  return 'zh';
}
