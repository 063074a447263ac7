#pragma once
// The program folder moved to the shared test support (support/programfolder.h,
// whose writeSettings takes the password first); this header keeps tests
// written against the old place and argument order building.
#include "support/programfolder.h"

#include "core/programdir.h"
#include "core/settings.h"

#include <QDir>
#include <QFile>
#include <QString>

namespace httptest {

class ProgramFolder : public qira::test::ProgramFolder {
public:
    void writeSettings(const QString &updateServer, const QString &zipPassword = QStringLiteral("Секрет-42"))
    {
        qira::test::ProgramFolder::writeSettings(zipPassword, updateServer);
    }
};

} // namespace httptest
