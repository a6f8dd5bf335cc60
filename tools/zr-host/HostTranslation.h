#pragma once

class QLocale;
class QTranslator;

// Loads the host's own texts for a locale from the "translations" folder
// beside the application. False when that language has no file; the texts
// then stay in English.
bool loadHostTranslation(QTranslator &translator, const QLocale &locale);
