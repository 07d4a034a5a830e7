import test from 'node:test';
import assert from 'node:assert/strict';
import { I18N, LANGS } from '../../web/js/shell/messages.js';


// The message keys in table order. The markup, the settings and every status line look texts up
// by these names, so a key missing, misspelt or moved in any language is a fault.
const KEYS = `
  title subtitle step1 dropBig dropSub sample selAll selNone clear empty step2 preset pTaobao pPdd
  pJd pDouyin pXhs pXianyu pDetail pOriginal pCustom customWH fit fitCover fitContain fitStretch bg
  bgWhite bgTransparent bgCustom format quality targetKB targetKBHint step3 brightness contrast
  saturation rotate rot0 flip resetAdjust adjustHint step4 wmText wmTextPh wmPos wmTile wmSize
  opacity logo logoPick logoRemove logoPos logoScale step5 pattern patternHint sku skuPh prefix
  suffix startNum digits renamePreviewLabel step6 process processingBtn downloadZip privacy exit
  countInfo added skipped loadFail cleared clearUndo clearUndone selectFirst processing doneAll download original result
  failReason overTarget qualityCost smaller bigger zipDone previewEmpty andMore removeTitle logoLoaded bye
  pngTargetNote sampleAdded bgGradient proTitle tplTitle2 tplStyle tplOrange tplBlue tplDark
  tplPink tplHeadline tplTitlePh tplPoints tplPointsPh tplPrice tplPricePh tplOrigPrice
  tplOrigPricePh tplApply tplHint tplPreview tplDefaultTitle tplDefaultPoints tplTag tplTagPh
  tplDefaultTag tplDefaultBottom tplPriceLabel tplDiscount tplBadgeMoved tplBadgeOff busy tooManyImages detailTooLong hugeImage
  bgRemoveTitle bgRemoveOn bgBlurOn matteType matteWhite matteTransparent matteRed matteBlue
  matteGray matteCustom matteGradient matteScene scenePick sceneLoaded sceneMissing matteBatch
  matteSingle matteRotate bgTol feather edgeAdjust subjectScale effects fxShadowOn fxReflectOn
  fxOutline shadowAngle shadowBlur shadowOpacity idPhoto idOne idTwo idSmallTwo idApply idSheet
  idApplied idSheetDone mattePreview mattePreviewRefresh pickedClear pickedColor brush brushPick
  brushErase brushRestore brushSize brushClear bgRemoveHint smartCropLabel smartCropOn colorPreset
  cpFresh cpWarm cpGray cpFood cpCloth cpApplied badgeTitle badgeStyle badgeNone badgeFreeship
  badgeNew badgeDiscount badgeLimited badgeTextPh badgePos posTL posTR posBL posBR badgeHint
  detailTitle detailWidth detailSlice detailSliceHint detailApply detailHint slicePart toolsTitle nineApply
  nineCropped nineCroppedFocal dupCheck dupUncheck dupNone dupFound dupUncheckDone skuSpecs skuSpecsPh skuMode skuModePair skuModeCross skuApply
  skuHint skuNoSpecs skuTooMany skuCrossed exifNote matteMode matteModeAI matteModeAIHQ matteModeClassic aiLoading aiLoadingBytes
  aiReady frameProduct cleanEdges showEffects mattePreviewPhoto matteModeAIBasic matteModeAIHQBasic aiReadyBasic aiStandInHint aiFail aiInferring devContact devName devSite devEmail copyNumber qqCopied copyFailed
  skippedNames loadFailNames hugeNames reducedNames tooLargeNames notReducedNames incompleteNames namesMore incompleteMark incompleteSource incompleteCount customSizeBad enlargedBy
  enlargedCount bgRemoveHintAI bgRemoveHintAIHQ idAppliedWhat idUndo idUndone resetAll resetConfirm
  resetDone cpExtraClear wmCornerShared
  viewerLabel viewerSide viewerSlider viewerFit viewerPrev viewerNext viewerClose viewerSplit viewerKeys
  viewerOpen livePreview lpSample lpInfo lpBefore lpPlatform lpOpen barChecked stop stopping stoppedAt noteTpl noteDetail
  noteTools
  folderBtn skippedFolder zipFolders multiPlatform platformsNone
`.trim().split(/\s+/);

const CODES = LANGS.map((l) => l.code);
const OTHERS = CODES.filter((c) => c !== 'zh' && c !== 'en');
const placeholders = (s) => (s.match(/\{[^{}]*\}/g) || []).sort();
const digitRuns = (s) => s.replace(/\{[^{}]*\}/g, '').match(/\d+/g) || [];

test('LANGS lists the ten codes in selector order with document language and label', () => {
  assert.deepEqual(LANGS, [
    { code: 'zh', htmlLang: 'zh-CN', label: '简体中文' },
    { code: 'zhTW', htmlLang: 'zh-TW', label: '繁體中文' },
    { code: 'en', htmlLang: 'en', label: 'English' },
    { code: 'vi', htmlLang: 'vi', label: 'Tiếng Việt' },
    { code: 'ms', htmlLang: 'ms', label: 'Bahasa Melayu' },
    { code: 'id', htmlLang: 'id', label: 'Bahasa Indonesia' },
    { code: 'fr', htmlLang: 'fr', label: 'Français' },
    { code: 'ja', htmlLang: 'ja', label: '日本語' },
    { code: 'ru', htmlLang: 'ru', label: 'Русский' },
    { code: 'es', htmlLang: 'es', label: 'Español' },
  ]);
  assert.deepEqual(Object.keys(I18N), CODES);
});

test('every language holds exactly the message keys, in order, with non-empty trimmed texts', () => {
  assert.equal(new Set(KEYS).size, 304);
  for (const code of CODES) {
    assert.deepEqual(Object.keys(I18N[code]), KEYS, code);
    for (const key of KEYS) {
      const s = I18N[code][key];
      assert.equal(typeof s, 'string', `${code}.${key}`);
      assert.ok(s.length > 0 && s === s.trim(), `${code}.${key} is empty or padded: ${JSON.stringify(s)}`);
    }
  }
});

test('every text carries exactly the placeholders of its zh text', () => {
  for (const code of CODES) {
    for (const key of KEYS) {
      assert.deepEqual(placeholders(I18N[code][key]), placeholders(I18N.zh[key]), `${code}.${key}`);
    }
  }
});

test('only the default selling points hold a line break, exactly one', () => {
  for (const code of CODES) {
    for (const key of KEYS) {
      const breaks = (I18N[code][key].match(/[\r\n]/g) || []).length;
      assert.equal(breaks, key === 'tplDefaultPoints' ? 1 : 0, `${code}.${key}`);
    }
    assert.match(I18N[code].tplDefaultPoints, /^[^\n]*\S\n\S[^\n]*$/, code);
  }
});

test('fixed numbers survive translation: limits, counts and pixel sizes', () => {
  for (const code of CODES) {
    assert.ok(I18N[code].tooManyImages.includes('500'), `${code}.tooManyImages`);
    assert.ok(I18N[code].skuTooMany.includes('200'), `${code}.skuTooMany`);
    for (const key of KEYS) {
      // Each number of the zh text once per occurrence, so 800×800 does not pass as 80×800.
      const runs = digitRuns(I18N[code][key]);
      for (const n of digitRuns(I18N.zh[key])) {
        const at = runs.indexOf(n);
        assert.ok(at >= 0, `${code}.${key} lacks ${n}: ${I18N[code][key]}`);
        runs.splice(at, 1);
      }
    }
  }
});

test('card titles and notes keep the emoji prefix of the zh text', () => {
  const lead = /^(?:\d\uFE0F\u20E3|\p{Extended_Pictographic}\uFE0F?) /u;
  const withPrefix = KEYS.filter((k) => lead.test(I18N.zh[k]));
  assert.ok(withPrefix.includes('step1') && withPrefix.includes('bgRemoveTitle') && withPrefix.includes('exifNote'));
  for (const code of CODES) {
    for (const key of withPrefix) {
      const prefix = I18N.zh[key].match(lead)[0];
      assert.ok(I18N[code][key].startsWith(prefix), `${code}.${key}: ${I18N[code][key]}`);
    }
    assert.equal(I18N[code].title, '🖼️ Lorvanta', code);
  }
});

// zh and en texts exactly as the product's message catalogue gives them, from every card.
const QUOTED = [
  ['bye', '软件已退出，可以关闭这个窗口了', 'The app has exited. You can close this window.'],
  ['subtitle', '批量改尺寸、加水印、改名、压缩，全部在本机处理，不上传图片', 'Batch resize, watermark, rename and compress — all locally, nothing is uploaded'],
  ['step1', '1️⃣ 导入图片', '1️⃣ Import images'],
  ['privacy', '🔒 所有图片只在本机处理，不上传到任何服务器；设置保存在本机。', '🔒 All images are processed on this computer only, never uploaded; settings are saved locally.'],
  ['proTitle', '⭐ 付费软件才有的功能（这里全部免费）', '⭐ Paid-software features (all free here)'],
  ['patternHint', '{name}=原文件名，{n}=序号（每个文件夹从头编号），{sku}=货号，{folder}=所在文件夹名', '{name} = original name, {n} = number (starts again in each folder), {sku} = SKU, {folder} = the photo’s folder'],
  ['empty', '还没有图片，先拖几张进来，或点「生成示例图」试试', 'No images yet. Drop some in, or click “Generate samples” to try'],
  ['countInfo', '共 {total} 张，已勾选 {sel} 张', '{total} images, {sel} checked'],
  ['tooManyImages', '图片太多了，最多一次处理 500 张', 'Too many images, max 500 at a time'],
  ['sample', '生成示例图', 'Generate samples'],
  ['sampleAdded', '已生成 3 张示例图', 'Generated 3 sample images'],
  ['processing', '正在处理 {i}/{n}：{name}', 'Processing {i}/{n}: {name}'],
  ['doneAll', '处理完成：成功 {ok} 张，失败 {fail} 张', 'Done: {ok} succeeded, {fail} failed'],
  ['andMore', '…等共 {n} 张', '… {n} in total'],
  ['exifNote', '🔒 隐私：导出的图片经过重新绘制，默认不带 EXIF 拍摄信息（位置、设备、时间都会被清除）。', '🔒 Privacy: exported images are redrawn, so EXIF photo info (location, device, time) is removed by default.'],
  ['downloadZip', '全部打包 ZIP 下载', 'Download all as ZIP'],
  ['pTaobao', '淘宝/天猫主图 800×800', 'Taobao/Tmall main 800×800'],
  ['pDetail', '详情长图 宽750（高自适应）', 'Detail image, width 750 (auto height)'],
  ['customWH', '宽 × 高', 'Width × Height'],
  ['rot0', '不旋转', 'No rotation'],
  ['smartCropOn', '填满裁剪时估算主体位置，尽量不切掉商品', 'Estimate subject position when filling/cropping so the product is not cut off'],
  ['targetKBHint', 'KB，填 0 表示不限；超限自动降质量（PNG 减少颜色）', 'KB, 0 = no limit; quality is lowered automatically (PNG: fewer colours)'],
  ['wmTextPh', '如：某某旗舰店，留空则不加', 'e.g. My Store (empty = none)'],
  ['logoPick', '上传 Logo 图片', 'Upload logo image'],
  ['badgeHint', '角标会加在「开始处理」生成的每张图角落', 'The badge is added to a corner of every image from “Start processing”'],
  ['badgeFreeship', '包邮', 'Free shipping'],
  ['edgeAdjust', '边缘收缩/扩张', 'Edge shrink/grow'],
  ['bgRemoveTitle', '✂️ 一键抠图 / 换底', '✂️ One-click cutout / background swap'],
  ['matteModeAIHQ', 'AI 高清抠图（推荐：更准确，较慢）', 'AI HQ cutout (recommended: more accurate, slower)'],
  ['brushRestore', '恢复误删', 'Restore erased parts'],
  ['mattePreview', '抠图预览（点图取背景色）', 'Cutout preview (click image to pick background color)'],
  ['idSmallTwo', '小2寸 390×567', 'Small 2 inch 390×567'],
  ['idSheet', '排版到6寸相纸导出', 'Layout on 6-inch photo paper'],
  ['tplDefaultPoints', '品质保证\n现货速发', 'Quality assured\nFast shipping'],
  ['tplDefaultBottom', '品质保证 · 现货速发 · 七天退换', 'Quality assured · Fast shipping · 7-day returns'],
  ['tplPricePh', '如：¥99', 'e.g. ¥99'],
  ['detailTitle', '详情页长图拼接 + 切片', 'Detail long image stitch + slice'],
  ['nineApply', '九宫格切图（3×3）', 'Nine-grid cut (3×3)'],
  ['dupUncheckDone', '已取消勾选 {n} 张重复图（每组保留最大的一张）', 'Unchecked {n} duplicates (kept the largest of each group)'],
  ['skuTooMany', '数量太多（上限 200 张），请减少图片或规格', 'Too many (max 200). Reduce images or specs'],
  ['skuSpecsPh', '每行一个规格，如：红色 M 码', 'One spec per line, e.g. Red / M'],
  ['aiReady', 'AI 模型已就绪（本地推理，不上传）', 'AI model ready (local inference, no upload)'],
  ['aiInferring', 'AI 抠图中 {i}/{n}：{name}', 'AI cutout {i}/{n}: {name}'],
];

test('zh and en texts match the catalogue, character for character', () => {
  for (const [key, zh, en] of QUOTED) {
    assert.equal(I18N.zh[key], zh, `zh.${key}`);
    assert.equal(I18N.en[key], en, `en.${key}`);
  }
});

// Texts that are nothing but a brand name (and a size), or a number's sign, written the same in
// these markets.
const SAME_AS_EN = new Set(['title', 'pXhs', 'pXianyu', 'tplDiscount']);

test('translations are translations: not the en text, and no Chinese outside zh, zhTW and ja', () => {
  for (const code of OTHERS) {
    for (const key of KEYS) {
      const s = I18N[code][key];
      if (!SAME_AS_EN.has(key)) assert.notEqual(s, I18N.en[key], `${code}.${key} is the en text`);
      if (!['zhTW', 'ja'].includes(code)) {
        assert.doesNotMatch(s, /\p{Script=Han}/u, `${code}.${key} holds Chinese: ${s}`);
      }
    }
  }
  // Traditional Chinese is its own text, not the simplified one left in place: no simplified-only
  // characters, and the common labels differ.
  const simplifiedOnly = /[图设处载这张视软压数页时过预单击择导输质调饱转标签样边长键证级选删从为个现货发库钮]/u;
  for (const key of KEYS) assert.doesNotMatch(I18N.zhTW[key], simplifiedOnly, `zhTW.${key}: ${I18N.zhTW[key]}`);
  for (const k of ['step1', 'dropBig', 'sample', 'process', 'downloadZip', 'bye', 'bgRemoveTitle']) {
    assert.notEqual(I18N.zhTW[k], I18N.zh[k], `zhTW.${k}`);
  }
});

test('hints that name a button quote that button’s own label in each language', () => {
  const quoted = (s) => s.match(/[「“«]\s?([^」”»]+?)\s?[」”»]/)?.[1];
  for (const code of CODES) {
    assert.equal(quoted(I18N[code].empty), I18N[code].sample, `${code}.empty`);
    assert.equal(quoted(I18N[code].badgeHint), I18N[code].process, `${code}.badgeHint`);
  }
});

// The page speaks to the user of the program, the Windows executable included, who has no README.
test('no text sends the user to the README', () => {
  for (const code of CODES) {
    for (const key of KEYS) assert.doesNotMatch(I18N[code][key], /README/i, `${code}.${key}`);
  }
});
