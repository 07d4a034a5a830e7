// Page shell: shared state, $, toast, t, detectLang, applyLang, syncLabels, settings, init.

// Shared module-level state. Each value is changed only by the code that owns it.
let lang = 'zh'; // current language code
let toastTimer = null; // pending hide of the toast
let images = []; // the image library, in import order
let nextId = 1; // next image id; never reset
let logoImg = null; // loaded logo picture (memory only)
let logoName = '';
let wmPos = 8; // text watermark position index (8 = bottom right)
let logoPos = 8; // logo watermark position index
let results = []; // result records of the last batch
let processing = false; // a batch is running: the one guard against overlapping batches
const SETTINGS_KEY = 'tessiro_settings_v1';
const LANG_KEY = 'tessiro_lang';
let colorExtraFilter = ''; // extra canvas filter of the last colour preset
let sceneImg = null; // loaded scene backdrop picture (memory only)
let sceneName = '';
let pickedColor = null; // picked background colour of the cutout
let maskEdit = null; // brush edits of the cutout mask
let dupGroups = []; // groups of the last duplicate check
