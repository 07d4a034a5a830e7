// Counted messages in the languages whose grammar changes with the number (t() picks the form
// through pluralText). Each entry names the placeholder that holds the count and has a text for
// every plural category of its language; the message table keeps the text used when a count is
// absent. Chinese, Japanese, Vietnamese, Malay and Indonesian do not inflect for number, so the
// message table's one text serves them.

export const PLURALS = {
  en: {
    added: { count: 'n', one: 'Imported {n} image', other: 'Imported {n} images' },
    restoredLibrary: { count: 'n', one: 'Restored {n} photo from last time', other: 'Restored {n} photos from last time' },
    countInfo: { count: 'total', one: '{total} image, {sel} checked', other: '{total} images, {sel} checked' },
    skippedNames: {
      count: 'n',
      one: '{n} file is not a supported image and was skipped: {names}',
      other: '{n} files are not supported images and were skipped: {names}',
    },
    loadFailNames: { count: 'n', one: 'Failed to read {n} image: {names}', other: 'Failed to read {n} images: {names}' },
    hugeNames: { count: 'n', one: '{n} oversized image skipped: {names}', other: '{n} oversized images skipped: {names}' },
    reducedNames: { count: 'n', one: '{n} very large image reduced to 100 MP on import: {names}', other: '{n} very large images reduced to 100 MP on import: {names}' },
    tooLargeNames: { count: 'n', one: '{n} image over 250 MP skipped: {names}', other: '{n} images over 250 MP skipped: {names}' },
    notReducedNames: {
      count: 'n',
      one: '{n} very large image could not be read reduced and was skipped: {names}',
      other: '{n} very large images could not be read reduced and were skipped: {names}',
    },
    incompleteNames: {
      count: 'n',
      one: '{n} incomplete file imported unchecked: {names}',
      other: '{n} incomplete files imported unchecked: {names}',
    },
    dupFound: { count: 'g', one: 'Found {g} duplicate/similar group, {n} images', other: 'Found {g} duplicate/similar groups, {n} images' },
    dupUncheckDone: {
      count: 'n',
      one: 'Unchecked {n} duplicate (kept the largest of each group)',
      other: 'Unchecked {n} duplicates (kept the largest of each group)',
    },
  },
  fr: {
    added: { count: 'n', one: '{n} photo importée', other: '{n} photos importées' },
    restoredLibrary: { count: 'n', one: '{n} photo de la dernière fois restaurée', other: '{n} photos de la dernière fois restaurées' },
    countInfo: { count: 'total', one: '{total} photo, cochées : {sel}', other: '{total} photos, cochées : {sel}' },
    skippedNames: {
      count: 'n',
      one: '{n} fichier ignoré, ce n’est pas une image prise en charge : {names}',
      other: '{n} fichiers ignorés, ce ne sont pas des images prises en charge : {names}',
    },
    loadFailNames: { count: 'n', one: 'Impossible de lire {n} image : {names}', other: 'Impossible de lire {n} images : {names}' },
    hugeNames: { count: 'n', one: '{n} image trop grande ignorée : {names}', other: '{n} images trop grandes ignorées : {names}' },
    reducedNames: { count: 'n', one: '{n} très grande image réduite à 100 MP à l’import : {names}', other: '{n} très grandes images réduites à 100 MP à l’import : {names}' },
    tooLargeNames: { count: 'n', one: '{n} image de plus de 250 MP ignorée : {names}', other: '{n} images de plus de 250 MP ignorées : {names}' },
    notReducedNames: {
      count: 'n',
      one: '{n} très grande image illisible en taille réduite, ignorée : {names}',
      other: '{n} très grandes images illisibles en taille réduite, ignorées : {names}',
    },
    incompleteNames: {
      count: 'n',
      one: '{n} fichier incomplet importé sans être coché : {names}',
      other: '{n} fichiers incomplets importés sans être cochés : {names}',
    },
    dupFound: {
      count: 'g',
      one: '{g} groupe de doublons/similaires trouvé, {n} photos',
      other: '{g} groupes de doublons/similaires trouvés, {n} photos',
    },
    dupUncheckDone: {
      count: 'n',
      one: '{n} doublon décoché (la plus grande de chaque groupe est gardée)',
      other: '{n} doublons décochés (la plus grande de chaque groupe est gardée)',
    },
    namesMore: { count: 'n', one: '{names} et {n} autre', other: '{names} et {n} autres' },
  },
  ru: {
    added: {
      count: 'n',
      one: 'Загружена {n} фотография',
      few: 'Загружены {n} фотографии',
      many: 'Загружено {n} фотографий',
      other: 'Загружено {n} фотографии',
    },
    restoredLibrary: {
      count: 'n',
      one: 'Восстановлена {n} фотография с прошлого раза',
      few: 'Восстановлены {n} фотографии с прошлого раза',
      many: 'Восстановлено {n} фотографий с прошлого раза',
      other: 'Восстановлено фото с прошлого раза: {n}',
    },
    countInfo: {
      count: 'total',
      one: 'Всего {total} фотография, отмечено: {sel}',
      few: 'Всего {total} фотографии, отмечено: {sel}',
      many: 'Всего {total} фотографий, отмечено: {sel}',
      other: 'Всего фото: {total}, отмечено: {sel}',
    },
    skippedNames: {
      count: 'n',
      one: 'Пропущен {n} файл неподдерживаемого формата: {names}',
      few: 'Пропущено {n} файла неподдерживаемого формата: {names}',
      many: 'Пропущено {n} файлов неподдерживаемого формата: {names}',
      other: 'Пропущено файлов неподдерживаемого формата: {n} — {names}',
    },
    hugeNames: {
      count: 'n',
      one: 'Пропущена {n} слишком большая фотография: {names}',
      few: 'Пропущены {n} слишком большие фотографии: {names}',
      many: 'Пропущено {n} слишком больших фотографий: {names}',
      other: 'Пропущено слишком больших фото: {n} — {names}',
    },
    reducedNames: {
      count: 'n',
      one: '{n} очень большая фотография уменьшена до 100 MP при загрузке: {names}',
      few: '{n} очень большие фотографии уменьшены до 100 MP при загрузке: {names}',
      many: '{n} очень больших фотографий уменьшено до 100 MP при загрузке: {names}',
      other: 'Уменьшено до 100 MP при загрузке очень больших фото: {n} — {names}',
    },
    tooLargeNames: {
      count: 'n',
      one: 'Пропущена {n} фотография больше 250 MP: {names}',
      few: 'Пропущены {n} фотографии больше 250 MP: {names}',
      many: 'Пропущено {n} фотографий больше 250 MP: {names}',
      other: 'Пропущено фото больше 250 MP: {n} — {names}',
    },
    notReducedNames: {
      count: 'n',
      one: 'Не удалось уменьшить и прочитать {n} очень большую фотографию, она пропущена: {names}',
      few: 'Не удалось уменьшить и прочитать {n} очень большие фотографии, они пропущены: {names}',
      many: 'Не удалось уменьшить и прочитать {n} очень больших фотографий, они пропущены: {names}',
      other: 'Не удалось уменьшить и прочитать очень большие фото, пропущено: {n} — {names}',
    },
    incompleteNames: {
      count: 'n',
      one: '{n} неполный файл загружен без отметки: {names}',
      few: '{n} неполных файла загружены без отметки: {names}',
      many: '{n} неполных файлов загружены без отметки: {names}',
      other: 'Неполных файлов загружено без отметки: {n} — {names}',
    },
    dupFound: {
      count: 'g',
      one: 'Найдена {g} группа дублей/похожих, фото: {n}',
      few: 'Найдены {g} группы дублей/похожих, фото: {n}',
      many: 'Найдено {g} групп дублей/похожих, фото: {n}',
      other: 'Найдено групп дублей/похожих: {g}, фото: {n}',
    },
  },
  es: {
    added: { count: 'n', one: 'Se importó {n} imagen', other: 'Se importaron {n} imágenes' },
    restoredLibrary: { count: 'n', one: 'Se restauró {n} imagen de la última vez', other: 'Se restauraron {n} imágenes de la última vez' },
    countInfo: { count: 'total', one: '{total} imagen, marcadas: {sel}', other: '{total} imágenes, marcadas: {sel}' },
    skippedNames: {
      count: 'n',
      one: 'Se omitió {n} archivo que no es una imagen compatible: {names}',
      other: 'Se omitieron {n} archivos que no son imágenes compatibles: {names}',
    },
    loadFailNames: { count: 'n', one: 'No se pudo leer {n} imagen: {names}', other: 'No se pudieron leer {n} imágenes: {names}' },
    hugeNames: { count: 'n', one: 'Se omitió {n} imagen demasiado grande: {names}', other: 'Se omitieron {n} imágenes demasiado grandes: {names}' },
    reducedNames: { count: 'n', one: '{n} imagen muy grande reducida a 100 MP al importar: {names}', other: '{n} imágenes muy grandes reducidas a 100 MP al importar: {names}' },
    tooLargeNames: { count: 'n', one: 'Se omitió {n} imagen de más de 250 MP: {names}', other: 'Se omitieron {n} imágenes de más de 250 MP: {names}' },
    notReducedNames: {
      count: 'n',
      one: 'No se pudo leer reducida {n} imagen muy grande y se omitió: {names}',
      other: 'No se pudieron leer reducidas {n} imágenes muy grandes y se omitieron: {names}',
    },
    incompleteNames: {
      count: 'n',
      one: '{n} archivo incompleto importado sin marcar: {names}',
      other: '{n} archivos incompletos importados sin marcar: {names}',
    },
    dupFound: {
      count: 'g',
      one: 'Se encontró {g} grupo de duplicadas/similares, {n} imágenes',
      other: 'Se encontraron {g} grupos de duplicadas/similares, {n} imágenes',
    },
    dupUncheckDone: {
      count: 'n',
      one: 'Se desmarcó {n} duplicada (se conserva la más grande de cada grupo)',
      other: 'Se desmarcaron {n} duplicadas (se conserva la más grande de cada grupo)',
    },
  },
};
