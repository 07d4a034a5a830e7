// The message table: LANGS and I18N (ten languages, one record of texts per language).
