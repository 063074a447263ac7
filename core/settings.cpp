#include "core/settings.h"
#include "core/programdir.h"

#include <QDir>
#include <QSettings>

namespace qira {

QString Settings::filePath() { return programFile(QString::fromLatin1(kFileName)); }

QString Settings::value(const QString &key)
{
    QSettings ini(filePath(), QSettings::IniFormat);
    return ini.value(key).toString().trimmed();
}

QString Settings::missingMessage(const QString &key)
{
    return QStringLiteral("Не задан параметр %1 в файле настроек %2.\r\n"
                          "Укажите его значение и повторите действие.")
        .arg(key, QDir::toNativeSeparators(filePath()));
}

} // namespace qira
