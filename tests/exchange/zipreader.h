#pragma once
// Readers of ZIP archives that are not ours: unzip and Python's zipfile. Tests hand
// archives to them so that a fault shared by our writer and our reader cannot hide.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>

namespace ziptest {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline Run run(const QString &program, const QStringList &args, const QByteArray &input = {})
{
    Run r;
    const QString exe = program.startsWith(u'/') ? program : QStandardPaths::findExecutable(program);
    if (exe.isEmpty()) {
        r.err = program.toUtf8() + " not found";
        return r;
    }
    QProcess p;
    p.start(exe, args);
    if (!p.waitForStarted(10000))
        return r;
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

inline Run python(const QString &script, const QStringList &args = {})
{
    // The system's interpreter when there is one: a version manager's shim in front
    // of it costs a second per call.
    const QString exe = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                          : QStringLiteral("python3");
    return run(exe, QStringList{QStringLiteral("-c"), script} + args);
}

// The entry's bytes as `unzip -p -P password` gives them; exitCode != 0 on refusal.
inline Run unzipEntry(const QString &zip, const QString &entry, const QByteArray &password)
{
    QStringList args{QStringLiteral("-p")};
    if (!password.isEmpty())
        args << QStringLiteral("-P") << QString::fromLatin1(password);
    args << zip << entry;
    return run(QStringLiteral("unzip"), args);
}

// "name|compress_type|encrypted|size" per entry, as Python's zipfile sees them.
inline QStringList pythonListing(const QString &zip)
{
    const Run r = python(QStringLiteral(
        "import sys, zipfile\n"
        "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
        "    print('%s|%d|%d|%d' % (i.filename, i.compress_type, i.flag_bits & 1, i.file_size))\n"),
        {zip});
    if (r.exitCode != 0)
        return {QStringLiteral("python failed: ") + QString::fromUtf8(r.err)};
    return QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts);
}

// The entry's bytes as Python's zipfile reads them with pwd (hex on stdout).
inline Run pythonRead(const QString &zip, const QString &entry, const QByteArray &password)
{
    Run r = python(QStringLiteral(
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "pw = bytes.fromhex(sys.argv[3]) if sys.argv[3] else None\n"
        "sys.stdout.write(z.read(sys.argv[2], pwd=pw).hex())\n"),
        {zip, entry, QString::fromLatin1(password.toHex())});
    r.out = QByteArray::fromHex(r.out);
    return r;
}

} // namespace ziptest
