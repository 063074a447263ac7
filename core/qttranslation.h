#pragma once
// Qt's own texts (file and print dialogs, standard buttons) in Russian, from the
// translations the system's Qt ships ("qtbase_ru.qm").
#include <QString>

class QCoreApplication;

namespace qira {

// Where Qt's Russian translation is read from.
QString qtTranslationFile();

// Loads Qt's Russian translation into app; false when the system has none (the
// dialogs then speak English, nothing else changes).
bool installQtTranslation(QCoreApplication &app);

} // namespace qira
