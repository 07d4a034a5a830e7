// Temporary no-op stand-ins for functions whose owners have not landed yet, so the page starts
// while the subsystems are built side by side. A later declaration of the same name wins, so each
// real function replaces its stand-in; the file is deleted once every owner has landed.
/* eslint-disable no-unused-vars */
function renderThumbs() {}
function renderResults() {}
function renderRenamePreview() {}
function renderTemplatePreview() {}
function scheduleMattePreview() {}
function refreshPosGrids() {}
function addFiles(files) {}
function clearLibrary() {}
function addSampleImages() {}
function resetAdjustments() {}
function processAll() {}
function downloadZip() {}
function loadLogo(file) {}
function removeLogo() {}
function loadScene(file) {}
function applyTemplate() {}
function applyDetailStitch() {}
function applyNineGrid() {}
function checkDuplicates() {}
function uncheckDuplicates() {}
function applySkuSpecs() {}
function applyIdPreset() {}
function applyIdSheet() {}
function applyColorPreset(name) {}
function renderMattePreview() {}
function paintBrush(ev) {}
