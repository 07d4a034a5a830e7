// Page shell: shared state, $, toast, t, detectLang, applyLang, syncLabels, settings, init.
