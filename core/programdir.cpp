/*
 * Resolves file names against one folder, which a process-wide override can replace.
 */
#include "core/programdir.h"

#include <QCoreApplication>
#include <QDir>

namespace qira {

namespace {
QString overridden;
}

QString programDir()
{
    if (!overridden.isEmpty())
        return overridden;
    return QCoreApplication::applicationDirPath();
}

QString programFile(const QString &name) { return QDir(programDir()).filePath(name); }

void setProgramDir(const QString &path)
{
    // Made absolute now, so a later change of working directory cannot move it.
    overridden = path.isEmpty() ? QString() : QDir(path).absolutePath();
}

} // namespace qira
