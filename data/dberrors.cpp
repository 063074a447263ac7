#include "data/dberrors.h"

#include "core/errortext.h"

#include <QSqlError>

#include <cerrno>

namespace qira {

namespace {

// SQLite result codes (the primary code is the low byte of an extended one).
enum : int {
    kBusy = 5,
    kLocked = 6,
    kReadOnly = 8,
    kIoErr = 10,
    kCorrupt = 11,
    kFull = 13,
    kCantOpen = 14,
    kConstraint = 19,
    kNotADb = 26,
};

} // namespace

QString notProgramDatabaseSentence()
{
    return QStringLiteral("Файл не является базой данных программы: в нём нет таблиц или запросов, которые "
                          "программа в нём ищет");
}

QString dbErrorSentence(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    const int primary = ok ? (code & 0xff) : -1;
    // The driver's message names the kind of a broken constraint whether or not
    // the extended code reached us.
    const QString text = error.databaseText();
    auto has = [&](const char *s) { return text.contains(QLatin1String(s), Qt::CaseInsensitive); };

    if (primary == kConstraint || has("constraint failed")) {
        if (has("UNIQUE constraint") || has("PRIMARY KEY"))
            return QStringLiteral("Такая запись уже есть в базе данных: её ключ совпадает с ключом другой записи");
        if (has("FOREIGN KEY"))
            return QStringLiteral("Запись ссылается на отсутствующую запись другой таблицы (например, на удалённую "
                                  "организацию)");
        if (has("NOT NULL"))
            return QStringLiteral("Не заполнено обязательное поле записи");
        return QStringLiteral("Запись нарушает правила базы данных");
    }
    switch (primary) {
    case kReadOnly:
        return QStringLiteral("Файл базы данных доступен только для чтения: изменения не могут быть записаны");
    case kBusy:
    case kLocked:
        return QStringLiteral("База данных занята другой программой или другим окном; повторите действие позже");
    case kNotADb:
        return QStringLiteral("Файл не является базой данных программы или зашифрован");
    case kCorrupt:
        return QStringLiteral("Файл базы данных повреждён");
    case kFull:
        // Said as for any file: the full disk may be the one a copy or a
        // scratch file was written to, not the database's own.
        return systemSentence(ENOSPC);
    case kIoErr:
        return systemSentence(EIO);
    case kCantOpen:
        return QStringLiteral("Не удаётся открыть файл базы данных");
    default:
        break;
    }
    if (has("file is not a database") || has("encrypted"))
        return QStringLiteral("Файл не является базой данных программы или зашифрован");
    if (has("malformed"))
        return QStringLiteral("Файл базы данных повреждён");
    if (has("readonly database") || has("read-only"))
        return QStringLiteral("Файл базы данных доступен только для чтения: изменения не могут быть записаны");
    if (has("database is locked"))
        return QStringLiteral("База данных занята другой программой или другим окном; повторите действие позже");
    // A failed commit reaches us without SQLite's code.
    if (has("database or disk is full"))
        return systemSentence(ENOSPC);
    if (has("disk I/O error"))
        return systemSentence(EIO);
    // The program's own database has every table, column and saved query the
    // program asks for: a file without them is something else (another
    // program's database, or one its own tools made).
    if (has("no such table") || has("no such column") ||
        error.driverText().contains(QLatin1String("Parameter count mismatch"), Qt::CaseInsensitive))
        return notProgramDatabaseSentence();
    return {};
}

QString dbErrorText(const QSqlError &error)
{
    const QString driver = error.text().trimmed();
    QString sentence = dbErrorSentence(error);
    // The driver speaks English: a clerk gets a sentence of their own language
    // first, whatever the failure.
    if (sentence.isEmpty())
        sentence = QStringLiteral("База данных сообщила об ошибке");
    return driver.isEmpty() ? sentence : sentence + QStringLiteral(" (") + driver + QLatin1Char(')');
}

} // namespace qira
