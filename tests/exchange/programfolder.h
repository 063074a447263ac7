#pragma once
// A throw-away program folder with its own settings file, made the program's
// folder for the lifetime of the object. Each object has a folder of its own, so
// no settings are shared between cases.

#include "core/programdir.h"
#include "core/settings.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace httptest {

class ProgramFolder {
public:
    ProgramFolder() { qira::setProgramDir(m_dir.path()); }
    ~ProgramFolder() { qira::setProgramDir(QString()); }
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return QDir(m_dir.path()).filePath(name); }

    void writeSettings(const QString &updateServer, const QString &zipPassword = QStringLiteral("Секрет-42"))
    {
        QFile ini(file(QString::fromLatin1(qira::Settings::kFileName)));
        ini.open(QIODevice::WriteOnly);
        ini.write(QStringLiteral("[General]\nDbPassword=\nZipPassword=%1\nUpdateServer=%2\n")
                      .arg(zipPassword, updateServer)
                      .toUtf8());
    }
    void write(const QString &name, const QByteArray &data)
    {
        QFile f(file(name));
        f.open(QIODevice::WriteOnly);
        f.write(data);
    }

private:
    QTemporaryDir m_dir;
};

} // namespace httptest
