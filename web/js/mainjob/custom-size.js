// The custom output size as the main job will use it: which of its fields the job would refuse.
// The fields themselves are marked by the app (app/visible-settings.js); the live preview shows
// the same refusal instead of a picture.

import { customDim } from '../core/intake.js';
import { settingValue } from '../ui/setting-controls.js';
import { customSizeNeeded } from '../ui/platforms.js';

export const CUSTOM_SIZE_IDS = ['customW', 'customH'];

// The custom size fields the main job would refuse now (0, −5, empty, 20000), or [] when the size is fine
// or no custom size is in use.
export function refusedCustomFields() {
  if (!customSizeNeeded()) return [];
  return CUSTOM_SIZE_IDS.filter((id) => customDim(settingValue(id)) === null);
}
