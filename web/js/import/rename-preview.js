// The rename preview: the first names the main action would produce for the checked photos,
// following the library and every keystroke in the rename card.

import { esc, plannedNames } from '../core/names.js';
import { zipEntryName } from '../core/folders.js';
import { $ } from '../ui/dom.js';
import { t } from '../ui/i18n.js';
import { getSettings } from '../ui/settings.js';
import { onLibraryChange, selectedImages } from './library.js';

const PREVIEW_NAMES = 5;

export function wireRenamePreview() {
  onLibraryChange(() => renderRenamePreview());
}

export function renderRenamePreview() {
  const box = $('renamePreview');
  const list = selectedImages();
  if (!list.length) {
    box.textContent = t('previewEmpty');
    return;
  }
  const names = plannedNames(list, getSettings());
  // Numbers start again in each folder: a photo's folder goes in front, as in the ZIP.
  const lines = names.slice(0, PREVIEW_NAMES).map((n, k) => esc(zipEntryName('', list[k].folder, n)));
  if (names.length > PREVIEW_NAMES) lines.push(esc(t('andMore', { n: names.length })));
  box.innerHTML = lines.join('<br>');
}
