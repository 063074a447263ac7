// Sending a copy of the ministry package: the parts in order, the package intact,
// and the message for every reply.

#include "support/programfolder.h"
#include "testserver.h"

#include "core/messages.h"
#include "exchange/upload.h"
#include "exchange/ziparchive.h"

#include <QCoreApplication>
#include <QTest>

using namespace qira;
using namespace httptest;
using qira::test::ProgramFolder;

namespace {
// Drives the upload of a package against a test HTTP server and checks both ends: the form parts
// the server recorded and the messages the user would get. Most tests set up a fresh program
// folder whose settings hold the archive password and the server address, then start a message
// recorder, then send. The full command is given a callback that writes the package; the tests of
// replies and failures skip it and send a ready file directly. The server is shared by the tests
// and keeps its record of posts, so a test looks at the last post or compares counts.
const QString kPassword = QStringLiteral("Секрет-42");
// The first line of the error text for states 1 to 3. The line break is "\n\r", in that order, and
// the texts are compared exactly.
const QString kFail = QStringLiteral("Ошибка при отправке копии выходного файла на сервер.\n\r");
}

class TestUpload : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the other slots; if a check fails here, the tests do not run.
    void initTestCase()
    {
        // Replies ending in 7 and 4 expect this name as the message caption.
        QCoreApplication::setApplicationName(QStringLiteral("QIRA1"));
        QVERIFY(m_server.ok());
        // A proxy set in the environment could take the requests meant for the test server.
        qunsetenv("http_proxy");
    }

    // The command writes the package into "SendData", sends it (file part first,
    // then ID) and the package arrives as an archive that decrypts.
    void partsArriveInOrderAndPackageDecrypts()
    {
        ProgramFolder folder;
        // The state is the last character, so "upload-order 0" counts as 0 and the words before it
        // do not reach the message.
        folder.writeSettings(kPassword, m_server.replying("upload-order 0"));
        // The recorder has to exist before the upload starts, or the message would not be caught.
        ScopedMessageRecorder recorder;
        HttpClient client;
        QString givenFolder;
        // The callback gets the target folder and returns the package name without ".zip"; the
        // command finds the file from the two.
        uploadMinistryPackage(
            [&](const QString &target) {
                givenFolder = target;
                exchange::writeSingleEntry(QDir(target).filePath(QStringLiteral("QIRA1_2019_7701234567_20191001.zip")),
                                           QStringLiteral("QIRA1_2019_7701234567_20191001.xml"),
                                           "<Report><Service/></Report>", kPassword);
                return QStringLiteral("QIRA1_2019_7701234567_20191001");
            },
            17, client);
        QCOMPARE(givenFolder, folder.file(QStringLiteral("SendData")));
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages.at(0).caption, QStringLiteral("Сообщение"));
        QCOMPARE(recorder.messages.at(0).icon, MsgIcon::Information);
        QCOMPARE(recorder.messages.at(0).text, QStringLiteral("Копия выходного файла сформирована и отправлена на сервер."));
        // The package stays after a successful upload.
        const QString package = folder.file(QStringLiteral("SendData/QIRA1_2019_7701234567_20191001.zip"));
        QVERIFY(QFile::exists(package));

        // Earlier tests may have posted to the same server, so this upload is the last entry.
        const QJsonObject post = m_server.posts().constLast();
        QVERIFY(post.value(QStringLiteral("path")).toString().endsWith(QStringLiteral("/up.php")));
        const QJsonArray parts = post.value(QStringLiteral("parts")).toArray();
        // Exactly two parts, and the indexes below fix their order: the file at 0, the ID at 1.
        QCOMPARE(parts.size(), 2);
        const QJsonObject file = parts.at(0).toObject();
        QCOMPARE(file.value(QStringLiteral("name")).toString(), QStringLiteral("filename"));
        QCOMPARE(file.value(QStringLiteral("filename")).toString(), QStringLiteral("QIRA1_2019_7701234567_20191001.zip"));
        QCOMPARE(file.value(QStringLiteral("content_type")).toString(), QStringLiteral("text/html"));
        const QJsonObject id = parts.at(1).toObject();
        QCOMPARE(id.value(QStringLiteral("name")).toString(), QStringLiteral("ID"));
        // The number 17 travels as the decimal text "17".
        QCOMPARE(TestServer::partData(id), QByteArray("17"));

        // The received bytes go to a file of their own, so decrypting it proves the transfer and
        // does not merely reread the package that was sent.
        folder.write(QStringLiteral("received.zip"), TestServer::partData(file));
        QCOMPARE(exchange::readEntry(folder.file(QStringLiteral("received.zip")),
                                     QStringLiteral("QIRA1_2019_7701234567_20191001.xml"), kPassword),
                 QByteArray("<Report><Service/></Report>"));
    }

    // The last character of the reply picks the message: "ok1" gives state 1, an error with its
    // own sentence. States 0 to 3 have fixed texts; 4 and 7 show the reply itself, without an
    // icon.
    void replies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << QByteArray("0") << "Сообщение" << int(MsgIcon::Information)
                           << "Копия выходного файла сформирована и отправлена на сервер.";
        QTest::newRow("1") << QByteArray("ok1") << "Ошибка" << int(MsgIcon::Error) << kFail + "Задан неверный параметр.";
        QTest::newRow("2") << QByteArray("2") << "Ошибка" << int(MsgIcon::Error)
                           << kFail + "Неверный формат выходного файла.";
        QTest::newRow("3") << QByteArray("3") << "Ошибка" << int(MsgIcon::Error)
                           << kFail + "Сбор информации по форме завершен.";
        // The whole reply is shown, its closing digit included.
        QTest::newRow("7: the whole reply") << QByteArray("Сервер занят, повторите позже 7") << "QIRA1"
                                            << int(MsgIcon::None) << "Сервер занят, повторите позже 7";
        QTest::newRow("4") << QByteArray("4") << "QIRA1" << int(MsgIcon::None) << "4";
    }
    void replies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, caption);
        QFETCH(int, icon);
        QFETCH(QString, text);
        ProgramFolder folder;
        folder.writeSettings(kPassword, m_server.replying(reply));
        // Two bytes are enough here: the sender passes the file on, and the test is about the
        // reply.
        folder.write(QStringLiteral("p.zip"), "PK");
        ScopedMessageRecorder recorder;
        HttpClient client;
        sendPackageToServer(client, folder.file(QStringLiteral("p.zip")), 1);
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages.at(0).caption, caption);
        // The icon travels through the data table as an int, so it is compared as one.
        QCOMPARE(int(recorder.messages.at(0).icon), icon);
        QCOMPARE(recorder.messages.at(0).text, text);
    }

    // Replies the command cannot read, and failed requests, are raised to the
    // command's guard with their text.
    void failuresRaise_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("why");
        // The server answers "/r/" with the bytes given in hex after it: "ok" becomes "/r/6f6b".
        // With nothing after the slash the reply is empty.
        QTest::newRow("letter") << QStringLiteral("/r/") + QString::fromLatin1(QByteArray("ok").toHex())
                                << "Ответ сервера не оканчивается цифрой состояния: «ok»";
        QTest::newRow("empty") << QStringLiteral("/r/") << "Пустой ответ сервера";
        QTest::newRow("404") << QStringLiteral("/status/404") << "HTTP/1.1 404 Not Found";
    }
    // The exception text must match exactly. No message may be shown on the way, since the caller
    // reports the error, and the package must still be there afterwards.
    void failuresRaise()
    {
        QFETCH(QString, path);
        QFETCH(QString, why);
        ProgramFolder folder;
        folder.writeSettings(kPassword, m_server.base() + path);
        folder.write(QStringLiteral("p.zip"), "PK");
        ScopedMessageRecorder recorder;
        HttpClient client;
        try {
            sendPackageToServer(client, folder.file(QStringLiteral("p.zip")), 1);
            QFAIL("no exception");
        } catch (const std::exception &e) {
            QCOMPARE(QString::fromUtf8(e.what()), why);
        }
        QVERIFY(recorder.messages.isEmpty());
        QVERIFY(QFile::exists(folder.file(QStringLiteral("p.zip"))));
    }

    // The callback names a package but writes none. That ends in one error message, not in an
    // exception, and no request goes out.
    void missingPackageSendsNothing()
    {
        ProgramFolder folder;
        folder.writeSettings(kPassword, m_server.replying("0"));
        ScopedMessageRecorder recorder;
        HttpClient client;
        // The shared server may already hold posts, so the count is compared with its value before
        // the call.
        const qsizetype before = m_server.posts().size();
        uploadMinistryPackage([](const QString &) { return QStringLiteral("never-written"); }, 1, client);
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages.at(0).caption, QStringLiteral("Сообщение"));
        QCOMPARE(recorder.messages.at(0).icon, MsgIcon::Error);
        QCOMPARE(recorder.messages.at(0).text,
                 QStringLiteral("Ошибка отправки выходного файла на сервер.\n\rНе найден выходной файл."));
        QCOMPARE(m_server.posts().size(), before);
        // The callback created nothing, so the command itself made the folder.
        QVERIFY(QFileInfo(folder.file(QStringLiteral("SendData"))).isDir());
    }

private:
    // One server for the whole run; it exists before initTestCase checks it.
    TestServer m_server;
};

QTEST_GUILESS_MAIN(TestUpload)
#include "tst_upload.moc"
