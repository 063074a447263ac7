#pragma once
// A program folder as the updater finds it: the old program, a help file in
// other letter case, the user's database, lock-free, "Temp.txt", the settings
// and the updater itself; and a snapshot that compares folders byte for byte.

#include "support/programfolder.h"

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTest>

namespace updtest {

inline const QByteArray kOldProgram("old program 18.9.19\n");
inline const QByteArray kOldReadme = QStringLiteral("старая версия\n").toUtf8();

inline void makeOldVersion(qira::test::ProgramFolder &folder, const QString &zipPassword = QStringLiteral("Секрет-42"))
{
    folder.writeSettings(zipPassword, QString());
    folder.write(QStringLiteral("QIRA1"), kOldProgram);
    QFile::setPermissions(folder.file(QStringLiteral("QIRA1")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
    folder.write(QStringLiteral("README.TXT"), kOldReadme);
    folder.write(QStringLiteral("DBQIRA1.mdb"), "the user's data");
    folder.write(QStringLiteral("Temp.txt"), "17");
    folder.write(QStringLiteral("update"), "the updater");
}

// Every file and folder under root: relative path -> permissions and bytes.
inline QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> all;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString rel = QDir(root).relativeFilePath(path);
        if (info.isDir()) {
            all.insert(rel, "<dir>");
            continue;
        }
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        all.insert(rel, QByteArray::number(int(info.permissions()), 16) + ':' + f.readAll());
    }
    return all;
}

// Runs the command-line entry until it prints a line starting with marker.
inline bool runUntil(QProcess &cli, const QStringList &args, const QByteArray &marker)
{
    cli.setProgram(QStringLiteral(UPDATER_CLI));
    cli.setArguments(args);
    cli.start();
    if (!cli.waitForStarted(10000))
        return false;
    QByteArray out;
    while (cli.waitForReadyRead(15000)) {
        out += cli.readAllStandardOutput();
        if (out.contains(marker))
            return true;
    }
    qWarning() << "cli said" << out << cli.readAllStandardError();
    return false;
}

} // namespace updtest
