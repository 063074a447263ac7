#include "data/dm.h"
#include "core/guard.h"
#include "core/leftovers.h"
#include "data/institutions.h"
#include "core/programdir.h"
#include "core/settings.h"

#include <QFileInfo>
#include <QSqlQuery>

namespace qira {

QString connectErrorPrefix() { return QStringLiteral("Ошибка подключения к БД"); }

QString institutionListMissingText()
{
    return QStringLiteral("Не найден файл со списком образовательных организаций\r\n"
                          "Обратитесь к разработчикам программного обеспечения.");
}

DataModule::DataModule() = default;

DataModule::~DataModule() { m_connection.disconnect(); }

QString DataModule::databasePath() { return programFile(QString::fromLatin1(Database::kFileName)); }

void DataModule::connectDatabase(Database &db)
{
    // The database password is a setting of the program, but an SQLite file has
    // none: the value is read so that every connection is made the same way.
    const QString password = Settings::dbPassword();
    Q_UNUSED(password);
    db.disconnect();
    db.connect(databasePath());
}

bool DataModule::start(StartWindows &windows)
{
    // What a restore killed at any moment left in "Copy" (the kept copy of the
    // database stays); a restore still running in another instance keeps its
    // files open and so keeps them.
    removeScratchLeftovers(programFile(QStringLiteral("Copy")));
    bool opened = false;
    guard(
        [&] {
            connectDatabase(connection());
            bool hasRows = false;
            {
                QSqlQuery q = connection().exec(QStringLiteral("SELECT * FROM T_INSTITUTION"));
                hasRows = q.next();
            }
            if (hasRows) {
                windows.openMainWindow(m_connection);
                opened = true;
                return;
            }
            const QVariant type = connection().scalar(QStringLiteral("SELECT TYPE_DB FROM T_TYPE_DB"));
            if (!type.isNull() && type.toInt() == 1) {
                windows.openBranchNameWindow(m_connection);
                opened = true;
                return;
            }
            if (importInstitutionList()) {
                windows.openMainWindow(m_connection);
                opened = true;
            }
        },
        connectErrorPrefix(), MsgIcon::Error);
    if (!opened)
        connection().disconnect();
    return opened;
}

bool DataModule::importInstitutionList()
{
    const QString path = programFile(QString::fromLatin1(kInstitutionListFile));
    if (!QFileInfo(path).isFile()) {
        showError(institutionListMissingText());
        return false;
    }
    importInstitutionsXml(connection(), path);
    return true;
}

} // namespace qira
