// The message recorder, the command guard, the settings file, "Temp.txt" and the
// cleaning of organisation names.

#include "support/programfolder.h"

#include "data/database.h"
#include "data/institutions.h"

#include "core/guard.h"
#include "core/messages.h"
#include "core/settings.h"

#include <QDir>
#include <QStringEncoder>
#include <QTest>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

using namespace qira;
using namespace qira::test;

// Exercises the small services behind the windows, many of them against a program folder made anew
// for each case. A ScopedMessageRecorder takes the place of message boxes, so what a clerk would
// see can be compared as data, and it must exist before the code that shows messages runs. The
// methods ending in _data supply rows for the test of the same name, which Qt Test runs once for
// each row. File tests write raw bytes into the folder and read them back through the program's
// own functions, or the other way round.
class TestServices : public QObject {
    Q_OBJECT
private slots:
    void recorderAnswers();
    void guardCatches_data();
    void guardCatches();
    void guardPassesSuccess();
    void settingsFile();
    void settingsAsNotepadSavesThem_data();
    void settingsAsNotepadSavesThem();
    void settingsNulRefused();
    void libraryExceptionsInRussian();
    void locate_data();
    void locate();
    void rememberedFirstLine_data();
    void rememberedFirstLine();
    void currentInstRoundTrip();
    void currentInstKeepsOldFileOnFailure();
    void cleanName_data();
    void cleanName();
    void cleanNamesRewritesEveryRow();
};

void TestServices::recorderAnswers()
{
    ScopedMessageRecorder recorder;
    recorder.answers << No;
    QVERIFY(!askYesNo(QStringLiteral("Продолжить?")));
    QVERIFY(askYesNo(QStringLiteral("Ещё раз?"))); // no script left: the first button offered
    showInformation(QStringLiteral("Готово."));
    showWarning(QStringLiteral("Осторожно."));
    // Questions and notices share one list in the order shown: 0 and 1 are the questions, 2 the
    // information, 3 the warning.
    QCOMPARE(recorder.messages.size(), 4);
    QCOMPARE(recorder.messages[0].caption, QStringLiteral("Сообщение"));
    QCOMPARE(recorder.messages[0].icon, MsgIcon::Question);
    QCOMPARE(recorder.messages[0].buttons, MsgButtons(Yes | No));
    QCOMPARE(recorder.messages[2].icon, MsgIcon::Information);
    QCOMPARE(recorder.messages[3].caption, QStringLiteral("Ошибка"));
    QCOMPARE(recorder.messages[3].icon, MsgIcon::Warning);
}

void TestServices::guardCatches_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("text");

    QTest::newRow("database error with message")
        << 0 << "Ошибка подключения к БД" << int(MsgIcon::Warning) << "Ошибка подключения к БД - нет таблицы";
    QTest::newRow("standard exception, no message") << 1 << "" << int(MsgIcon::Error) << "сбой записи";
    QTest::newRow("anything else") << 2 << "Команда" << int(MsgIcon::Error) << "Команда - Неизвестная ошибка";
}

void TestServices::guardCatches()
{
    QFETCH(int, kind);
    QFETCH(QString, prefix);
    QFETCH(int, icon);
    QFETCH(QString, text);

    ScopedMessageRecorder recorder;
    const bool finished = guard(
        [kind] {
            if (kind == 0)
                throw DbError(QStringLiteral("нет таблицы"));
            if (kind == 1)
                throw std::runtime_error("сбой записи");
            // An int is not a std::exception and carries no text, so the guard needs a catch-all
            // and a fixed phrase of its own.
            throw 42;
        },
        prefix, MsgIcon(icon));
    QVERIFY(!finished);
    QCOMPARE(recorder.messages.size(), 1);
    QCOMPARE(recorder.messages[0].caption, QStringLiteral("Ошибка"));
    QCOMPARE(int(recorder.messages[0].icon), icon);
    QCOMPARE(recorder.messages[0].text, text);
}

void TestServices::guardPassesSuccess()
{
    ScopedMessageRecorder recorder;
    int runs = 0;
    // The expected count of 2 is one run through slot() and one through guard, so wrapping the
    // body must not run it.
    auto slot = guarded([&] { ++runs; }, QStringLiteral("Команда"));
    slot();
    QVERIFY(guard([&] { ++runs; }));
    QCOMPARE(runs, 2);
    QVERIFY(recorder.messages.isEmpty());
}

void TestServices::settingsFile()
{
    ProgramFolder folder;
    QCOMPARE(Settings::filePath(), folder.file(QStringLiteral("QIRA1.ini")));
    // No file: every value is empty, and the message names the key and the file.
    QVERIFY(Settings::zipPassword().isEmpty());
    QVERIFY(!Settings::has(QStringLiteral("UpdateServer")));
    const QString missing = Settings::missingMessage(QStringLiteral("ZipPassword"));
    QVERIFY(missing.contains(QStringLiteral("ZipPassword")));
    QVERIFY(missing.contains(QStringLiteral("QIRA1.ini")));

    // The file appears after the first reads found none, so a remembered absence would fail here.
    // DbPassword stands there without a value and reads the same as a missing key.
    folder.write(QStringLiteral("QIRA1.ini"), "; settings\n[General]\nDbPassword=\nZipPassword=tajna\n"
                                              "UpdateServer=http://127.0.0.1:8080\n");
    QVERIFY(Settings::dbPassword().isEmpty());
    QCOMPARE(Settings::zipPassword(), QStringLiteral("tajna"));
    QCOMPARE(Settings::updateServer(), QStringLiteral("http://127.0.0.1:8080"));
}

// A clerk edits QIRA1.ini in Notepad: "Unicode" saves UTF-16 with a byte-order
// mark, "UTF-8" saves a mark too. Each is read as the platform reads its own
// settings files, and a value is taken as typed.
void TestServices::settingsAsNotepadSavesThem_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("password");
    const QString text = QStringLiteral("; настройки\r\n[General]\r\nDbPassword=\r\nZipPassword=Секрет-42\r\n");
    // WriteBom puts the byte-order mark in front (FF FE or FE FF), from which a reader can tell
    // the two UTF-16 orders apart.
    auto utf16 = [](const QString &s, bool bigEndian) {
        QStringEncoder enc(bigEndian ? QStringEncoder::Utf16BE : QStringEncoder::Utf16LE,
                           QStringEncoder::Flag::WriteBom);
        return QByteArray(enc(s));
    };
    QTest::newRow("UTF-8") << text.toUtf8() << "Секрет-42";
    QTest::newRow("UTF-8 with a mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8() << "Секрет-42";
    QTest::newRow("UTF-16 little-endian with a mark (Notepad's Unicode)") << utf16(text, false) << "Секрет-42";
    QTest::newRow("UTF-16 big-endian with a mark") << utf16(text, true) << "Секрет-42";
    // No section header, a lower-case key, blanks around the sign and after the value: the key is
    // still found and the blanks are trimmed.
    QTest::newRow("key before any section, other letter case")
        << QByteArray("zippassword = tajna \n") << "tajna";
    // The section [general] serves as [General], while the x under [Other] is passed over although
    // it comes first.
    QTest::newRow("other section does not count")
        << QByteArray("[Other]\nZipPassword=x\n[general]\nZipPassword=y\n") << "y";
    // The comma makes no list, the semicolon starts no comment and the backslash escapes nothing;
    // in the file there is one backslash, doubled here for C++.
    QTest::newRow("comma, semicolon, backslash kept as typed")
        << QByteArray("[General]\nZipPassword=a,b;c\\d\n") << "a,b;c\\d";
    QTest::newRow("enclosing quotes taken off") << QByteArray("[General]\nZipPassword=\" a b \"\n") << " a b ";
    QTest::newRow("first entry counts") << QByteArray("[General]\nZipPassword=one\nZipPassword=two\n") << "one";
    QTest::newRow("old Mac line ends") << QByteArray("[General]\rDbPassword=\rZipPassword=cr\r") << "cr";
    QTest::newRow("not there") << QByteArray("[General]\nUpdateServer=x\n") << "";
}

void TestServices::settingsAsNotepadSavesThem()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, password);
    ProgramFolder folder;
    folder.write(QStringLiteral("QIRA1.ini"), bytes);
    QCOMPARE(Settings::zipPassword(), password);
    // No row gives DbPassword a value. Text here would mean that a line end was missed or a
    // neighbouring key was read.
    QVERIFY(Settings::dbPassword().isEmpty());
}

// A NUL would end the password where the archive library reads it, and the
// package would be locked with a shorter one than the merge tries: refused when
// the value is read, naming the key, for every command that reads it.
void TestServices::settingsNulRefused()
{
    ProgramFolder folder;
    // Joined from pieces because a QByteArray made from a plain literal ends at the first NUL.
    folder.write(QStringLiteral("QIRA1.ini"), QByteArray("[General]\nZipPassword=ab") + '\0' + QByteArray("cd\nUpdateServer=http://h\n"));
    // UpdateServer stands after the NUL and still reads: the refusal concerns the value asked for,
    // not the whole file.
    QCOMPARE(Settings::updateServer(), QStringLiteral("http://h"));
    try {
        Settings::zipPassword();
        QFAIL("a password with a NUL was taken");
    } catch (const SettingsError &e) {
        const QString text = QString::fromUtf8(e.what());
        QVERIFY2(text.startsWith(QStringLiteral("Значение параметра ZipPassword в файле настроек ")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("(NUL)")), qPrintable(text));
    }
}

// Exceptions of the C++ library reach the clerk in Russian too, with the
// system's words kept after the sentence; the program's own keep their text.
void TestServices::libraryExceptionsInRussian()
{
    // The parameter keeps the concrete type. make_exception_ptr copies its argument by static
    // type, so a std::exception parameter would slice off what exceptionText goes by.
    auto text = [](auto e) { return exceptionText(std::make_exception_ptr(e)); };
    QCOMPARE(text(std::bad_alloc()), QStringLiteral("Недостаточно памяти для выполнения действия"));
    const QString full = text(std::filesystem::filesystem_error(
        "copy_file", std::filesystem::path("/a"), std::make_error_code(std::errc::no_space_on_device)));
    // Only the start is compared, because the system's words inside the brackets differ between
    // platforms.
    QVERIFY2(full.startsWith(QStringLiteral("На диске нет свободного места (")), qPrintable(full));
    const QString denied = text(std::system_error(std::make_error_code(std::errc::permission_denied)));
    QVERIFY2(denied.startsWith(QStringLiteral("Нет прав доступа к файлу или папке (")), qPrintable(denied));
    QCOMPARE(text(std::runtime_error("Свой текст")), QStringLiteral("Свой текст"));
}

void TestServices::locate_data()
{
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<QString>("remembered"); // "<none>": no Temp.txt
    // A position in the list, not an ID: with 1, 5 and 17 a remembered "17" gives 2. -1 means
    // there is nothing to select.
    QTest::addColumn<int>("index");

    const QList<int> ids{1, 5, 17};
    QTest::newRow("remembered organisation") << ids << "17" << 2;
    QTest::newRow("no file: organisation 1") << ids << "<none>" << 0;
    // Index 0 is organisation 5 here: with no organisation 1 in the list, the first entry is
    // taken.
    QTest::newRow("no file, no organisation 1") << QList<int>{5, 17} << "<none>" << 0;
    QTest::newRow("remembered one is gone") << ids << "99" << 0;
    QTest::newRow("not a number") << ids << "abc" << 0;
    QTest::newRow("empty file") << ids << "" << 0;
    QTest::newRow("empty list") << QList<int>{} << "17" << -1;
}

void TestServices::locate()
{
    QFETCH(QList<int>, ids);
    QFETCH(QString, remembered);
    QFETCH(int, index);

    QList<Institution> list;
    for (int id : ids)
        list.append({id, id, QStringLiteral("ОО %1").arg(id), 0});
    // No file and an empty file are different inputs: std::nullopt for the first, an empty string
    // for the second.
    const std::optional<QString> text =
        remembered == QLatin1String("<none>") ? std::nullopt : std::optional<QString>(remembered);
    QCOMPARE(locateInstitution(list, text), index);
}

void TestServices::rememberedFirstLine_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("code alone") << QByteArray("17") << "17";
    QTest::newRow("lines after it") << QByteArray("17\r\n23\n") << "17";
    QTest::newRow("a large file after a short line") << QByteArray("5\n" + QByteArray(1 << 20, 'x')) << "5";
    QTest::newRow("empty file") << QByteArray() << "";
    // Longer than any code: not read on, and no code.
    QTest::newRow("first line of a megabyte") << QByteArray(1 << 20, '7') << "";
    // 62 zeros and "17" make 64 characters and come back whole; one zero more makes 65 and gives
    // an empty string. The line break is not counted.
    QTest::newRow("first line of 64 characters") << QByteArray(62, '0') + "17\n" << QString(62, u'0') + "17";
    QTest::newRow("first line of 65 characters") << QByteArray(63, '0') + "17\n" << "";
}

void TestServices::rememberedFirstLine()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, firstLine);
    ProgramFolder folder;
    QVERIFY(!readRememberedInst().has_value());
    folder.write(QStringLiteral("Temp.txt"), content);
    QCOMPARE(readRememberedInst(), std::optional<QString>(firstLine));
}

void TestServices::currentInstRoundTrip()
{
    ProgramFolder folder;
    rememberInstitution(17);
    QCOMPARE(folder.read(QStringLiteral("Temp.txt")), QByteArray("17"));
    // The new code must replace the old text; appending would give 17999000.
    rememberInstitution(999000);
    QCOMPARE(folder.read(QStringLiteral("Temp.txt")), QByteArray("999000"));
    QCOMPARE(readRememberedInst(), std::optional<QString>(QStringLiteral("999000")));
    // No temporary file is left behind.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("Temp.txt")});
}

void TestServices::currentInstKeepsOldFileOnFailure()
{
    // Root may write into a folder without write permission, so the failure could not be provoked.
    if (geteuid() == 0)
        QSKIP("permissions do not stop root");
    ProgramFolder folder;
    rememberInstitution(17);
    // The folder loses its write permission, Temp.txt does not. Creating or renaming a file in the
    // folder now fails, while a save that overwrote Temp.txt in place would succeed and be caught
    // below.
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner);
    bool threw = false;
    try {
        rememberInstitution(5);
    } catch (const std::runtime_error &e) {
        threw = true;
        QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("Temp.txt")));
    }
    // Given back before the checks below, because a failed check returns at once and would leave a
    // folder whose files cannot be deleted.
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(threw);
    QCOMPARE(folder.read(QStringLiteral("Temp.txt")), QByteArray("17"));
}

void TestServices::cleanName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cleaned");
    QTest::newRow("plain") << "Университет" << "Университет";
    QTest::newRow("line break") << "Университет\r\nимени" << "Университетимени";
    QTest::newRow("tabs and lone breaks") << "\tА\nБ\rВ\t" << "АБВ";
    QTest::newRow("blanks stay") << "  А  Б " << "  А  Б ";
}

void TestServices::cleanName()
{
    QFETCH(QString, name);
    QFETCH(QString, cleaned);
    QCOMPARE(cleanInstitutionName(name), cleaned);
}

void TestServices::cleanNamesRewritesEveryRow()
{
    // Names to clean beside clean ones, a NULL, an empty one, other columns
    // filled: afterwards the table holds exactly what cleaning each row's name
    // one by one gives, every other column as it was, and only the rows that
    // needed it were written (a reconnection over clean names writes nothing).
    ProgramFolder folder;
    // Names 1, 2 and 5 need cleaning; ID 3 is left free for the row inserted by SQL below.
    folder.makeDatabase({{1, 1, QStringLiteral("Голов\r\nная")}, {2, 1, QStringLiteral("Фили\tал")},
                         {4, 1, QStringLiteral("Чистое имя")}, {5, 1, QStringLiteral("\t\n\r")},
                         {6, 1, QString()}, {7, 1, QStringLiteral("  с пробелами ")}});
    // typeof tells NULL from an empty string, so a NULL rewritten as '' would show.
    const QString dumpSql = QStringLiteral("SELECT *, typeof(NAME) FROM T_INSTITUTION ORDER BY ID");
    {
        Database db(QStringLiteral("clean-setup"));
        db.connect(folder.dbPath());
        db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME, NAME_FULL, OKPO) "
                               "VALUES (3, 1, NULL, 'Полное\tимя', '123')"));
        // A tab in NAME_FULL must survive: only NAME is cleaned.
        db.exec(QStringLiteral("UPDATE T_INSTITUTION SET NAME_FULL = 'x\ty' WHERE ID = 1"));
    }
    QList<QVariantList> expected = folder.rows(dumpSql);
    int dirty = 0;
    for (QVariantList &row : expected) {
        // Index 2 relies on NAME being the third column of T_INSTITUTION, since the query selects
        // *.
        const QVariant name = row[2];
        if (name.isNull())
            continue;
        const QString cleaned = cleanInstitutionName(name.toString());
        // Counts the names that cleaning alters: 1, 2 and 5, the last of which becomes empty.
        dirty += cleaned != name.toString() ? 1 : 0;
        row[2] = cleaned;
    }
    QCOMPARE(dirty, 3);

    Database db(QStringLiteral("clean"));
    db.connect(folder.dbPath());
    // total_changes() runs on for the life of one connection, so it must be asked on the db that
    // does the cleaning, and as a difference. SQLite counts a row updated to the same value too,
    // which exposes needless writes.
    const auto changes = [&] { return db.scalar(QStringLiteral("SELECT total_changes()")).toInt(); };
    const int before = changes();
    cleanInstitutionNames(db);
    QCOMPARE(changes() - before, dirty);
    QCOMPARE(folder.rows(dumpSql), expected);
    cleanInstitutionNames(db);
    QCOMPARE(changes() - before, dirty);
    QCOMPARE(folder.rows(dumpSql), expected);
}

QTEST_GUILESS_MAIN(TestServices)
#include "tst_services.moc"
