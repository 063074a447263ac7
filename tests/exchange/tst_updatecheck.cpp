// The update check against the loopback server: the reply table in both modes
// with the exact messages, the request the server receives, time-outs, and the
// proxy settings every request applies.

#include "support/programfolder.h"
#include "testserver.h"

#include "core/formglobals.h"
#include "core/messages.h"
#include "exchange/httpclient.h"
#include "exchange/proxy.h"
#include "exchange/updatecheck.h"

#include <QElapsedTimer>
#include <QTest>

using namespace qira;
using namespace httptest;
using qira::test::ProgramFolder;

namespace {

// The title is spelled out here, not taken from programTitleValue(), which the tests hand to the
// code under test; a changed title thus shows up as a failure.
const QString kTitle = QStringLiteral("QIRA-1 (на 1 октября 2019 г.)");
// No full stop at the end, because the messages continue it: "." for status 2, and " - " plus a
// reason for errors.
const QString kFailed = QStringLiteral("Ошибка проверки наличия обновлений программы QIRA-1 (на 1 октября 2019 г.)");

struct Expected {
    QString caption;
    MsgIcon icon = MsgIcon::None;
    QString text;
    MsgButtons buttons = Ok;
};

} // namespace

// Test table columns are kept as QVariant, which has to know the type. The macro stands outside
// the unnamed namespace, where Qt requires it.
Q_DECLARE_METATYPE(Expected)

class TestUpdateCheck : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the other slots. The form and title are globals, and the message texts and
    // the id_form field depend on them. If the server is not up, Qt Test skips the rest.
    void initTestCase()
    {
        FormId = formIdValue();
        ProgramTitle = programTitleValue();
        QVERIFY(m_server.ok());
        // Both spellings are cleared so that a proxy set on the machine does not redirect the
        // tests. Those that need one set it and remove it again.
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
    }

    // The rule behind the rows: the last byte must be a digit and is the status; the address is
    // what stands before the first '#', with blanks and control characters trimmed, or empty if
    // there is no '#'.
    void parseReply_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("address");
        QTest::newRow("address and 1") << QByteArray("http://h/u.zip#1") << true << 1 << "http://h/u.zip";
        QTest::newRow("blanks and controls trimmed") << QByteArray(" \t\r\nhttp://h/u.zip \r\n#1") << true << 1
                                                     << "http://h/u.zip";
        QTest::newRow("digit only") << QByteArray("0") << true << 0 << "";
        // The digit is split off although it touches the address, but without '#' nothing is taken
        // as an address.
        QTest::newRow("no hash: empty address") << QByteArray("http://h/u.zip1") << true << 1 << "";
        // The first '#' ends the address "a", the last character gives 2, and "b" is dropped.
        QTest::newRow("text before first hash") << QByteArray("a#b#2") << true << 2 << "a";
        QTest::newRow("9 is a status too") << QByteArray("#9") << true << 9 << "";
        QTest::newRow("empty") << QByteArray() << false << 0 << "";
        QTest::newRow("letter at the end") << QByteArray("http://h/u.zip#x") << false << 0 << "";
        // Trimming applies to the address only. Here the last byte is '\n' and not the '1'.
        QTest::newRow("line break after the digit") << QByteArray("http://h/u.zip#1\r\n") << false << 0 << "";
        QTest::newRow("blank after the digit") << QByteArray("#1 ") << false << 0 << "";
        QTest::newRow("non-ASCII digit") << QByteArray("#\xd9\xa1") << false << 0 << "";
    }
    void parseReply()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, valid);
        QFETCH(int, status);
        QFETCH(QString, address);
        if (!valid) {
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, parseUpdateReply(body));
            return;
        }
        const UpdateReply reply = parseUpdateReply(body);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.address, address);
    }

    // Every reply in both modes: what the user sees, and whether an accepted
    // update is handed over with its address.
    void replies_data()
    {
        QTest::addColumn<QString>("server"); // path under the test server
        QTest::addColumn<int>("mode");
        QTest::addColumn<QList<Expected>>("expected");
        // Null and empty differ: a null string means the callback must not be called, "" that it
        // is called with an empty address.
        QTest::addColumn<QString>("handedOver"); // null: no hand-over

        // The wanted reply travels in the URL as hex: "#0" becomes /r/2330. Written plainly, '#'
        // would start a fragment, which is not sent to a server.
        const auto reply = [&](const QByteArray &r) { return QStringLiteral("/r/") + QString::fromLatin1(r.toHex()); };
        const Expected newest{QStringLiteral("Сообщение"), MsgIcon::Information,
                              QStringLiteral("У вас установлена последняя версия программы ") + kTitle + u'.', Ok};
        const Expected offer{QStringLiteral("Сообщение"), MsgIcon::Information,
                             QStringLiteral("Доступна новая версия программы ") + kTitle
                                 + QStringLiteral(".\n\rОбновить программу ?"),
                             Yes | No};
        const Expected failedCheck{QStringLiteral("Сообщение"), MsgIcon::Warning, kFailed + u'.', Ok};
        const Expected hint{QStringLiteral("Сообщение"), MsgIcon::Information,
                            QStringLiteral("Доступна новая версия программы ") + kTitle
                                + QStringLiteral(".\n\rДля обновления программы в меню нажмите кнопку \"Обновление\""),
                            Ok};
        const auto error = [](const QString &why) {
            return Expected{QStringLiteral("Ошибка"), MsgIcon::Error, kFailed + QStringLiteral(" - ") + why, Ok};
        };

        QTest::newRow("1: status 0") << reply("#0") << 1 << QList<Expected>{newest} << QString();
        // No answer is queued in replies(), and the recorder's default counts as Yes. The blanks
        // around the address show the trimming from end to end.
        QTest::newRow("1: status 1, accepted") << reply(" http://u.example/update.zip #1") << 1
                                               << QList<Expected>{offer} << "http://u.example/update.zip";
        // An accepted offer without an address is handed over all the same, as an empty string.
        QTest::newRow("1: status 1 without #") << reply("1") << 1 << QList<Expected>{offer} << "";
        QTest::newRow("1: status 2") << reply("#2") << 1 << QList<Expected>{failedCheck} << QString();
        QTest::newRow("1: status 3 says nothing") << reply("#3") << 1 << QList<Expected>{} << QString();
        QTest::newRow("1: status 9 says nothing") << reply("x#9") << 1 << QList<Expected>{} << QString();
        QTest::newRow("1: letter at the end") << reply("x#a") << 1
                                              << QList<Expected>{error(
                                                     QStringLiteral("Ответ сервера обновлений не оканчивается "
                                                                    "цифрой состояния: «x#a»"))}
                                              << QString();
        QTest::newRow("1: line break after the digit")
            << reply("#0\n") << 1
            << QList<Expected>{error(QStringLiteral("Ответ сервера обновлений не оканчивается цифрой состояния: «#0\n»"))}
            << QString();
        QTest::newRow("1: empty reply") << QStringLiteral("/r/") << 1
                                        << QList<Expected>{error(QStringLiteral("Пустой ответ сервера обновлений"))}
                                        << QString();
        QTest::newRow("1: HTTP 404") << QStringLiteral("/status/404") << 1
                                     << QList<Expected>{error(QStringLiteral("HTTP/1.1 404 Not Found"))} << QString();
        QTest::newRow("1: HTTP 500") << QStringLiteral("/status/500") << 1
                                     << QList<Expected>{error(QStringLiteral("HTTP/1.1 500 Internal Server Error"))}
                                     << QString();

        // From here on mode 0: failures and the statuses 0 and 2 are silent. Status 1 gives a hint
        // with a single Ok, so there is nothing to accept and no hand-over.
        QTest::newRow("0: status 0 silent") << reply("#0") << 0 << QList<Expected>{} << QString();
        QTest::newRow("0: status 1 hints at the menu") << reply("http://u/x.zip#1") << 0 << QList<Expected>{hint}
                                                        << QString();
        QTest::newRow("0: status 2 silent") << reply("#2") << 0 << QList<Expected>{} << QString();
        QTest::newRow("0: letter silent") << reply("#a") << 0 << QList<Expected>{} << QString();
        QTest::newRow("0: empty silent") << QStringLiteral("/r/") << 0 << QList<Expected>{} << QString();
        QTest::newRow("0: HTTP 404 silent") << QStringLiteral("/status/404") << 0 << QList<Expected>{} << QString();
        // Mode 5 gives the same hint as mode 0 and hands nothing over; of the modes tested only 1
        // asks the question.
        QTest::newRow("5: any other mode is silent") << reply("#1") << 5 << QList<Expected>{hint} << QString();
    }
    void replies()
    {
        QFETCH(QString, server);
        QFETCH(int, mode);
        QFETCH(QList<Expected>, expected);
        QFETCH(QString, handedOver);

        // checkUpdate() gets no address as an argument: it takes it from the settings in this
        // folder, so they are written first.
        ProgramFolder folder;
        folder.writeSettings(QStringLiteral("Секрет-42"), m_server.base() + server);
        ScopedMessageRecorder recorder;
        HttpClient client;
        QString handed;
        // A flag of its own, because an empty address is a valid hand-over and handed alone cannot
        // show that it took place.
        bool called = false;
        checkUpdate(mode, client, [&](const QString &url) {
            called = true;
            handed = url;
        });
        // The count comes first: a mismatch returns here, before at(i) could pass the end of the
        // shorter list.
        QCOMPARE(recorder.messages.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QCOMPARE(recorder.messages.at(i).caption, expected.at(i).caption);
            QCOMPARE(recorder.messages.at(i).icon, expected.at(i).icon);
            QCOMPARE(recorder.messages.at(i).text, expected.at(i).text);
            QCOMPARE(recorder.messages.at(i).buttons, expected.at(i).buttons);
        }
        QCOMPARE(called, !handedOver.isNull());
        if (called)
            QCOMPARE(handed, handedOver);
    }

    void declinedOfferHandsNothingOver()
    {
        ProgramFolder folder;
        folder.writeSettings(QStringLiteral("Секрет-42"), m_server.replying("http://u/x.zip#1"));
        ScopedMessageRecorder recorder;
        recorder.answers << No;
        HttpClient client;
        bool called = false;
        checkUpdate(1, client, [&](const QString &) { called = true; });
        QCOMPARE(recorder.messages.size(), 1);
        QVERIFY(!called);
        QVERIFY(QDir(folder.path()).entryList(QDir::Files).contains(QStringLiteral("QIRA1.ini")));
        // The settings file is the only one in the folder, so declining has downloaded nothing
        // there.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 1);
    }

    void failedHandOverIsReported()
    {
        ProgramFolder folder;
        folder.writeSettings(QStringLiteral("Секрет-42"), m_server.replying("http://u/x.zip#1"));
        ScopedMessageRecorder recorder;
        HttpClient client;
        // The exception must not leave checkUpdate(): it is caught and its text follows " - ". The
        // first message is the offer, the second the error.
        checkUpdate(1, client, [&](const QString &) { throw std::runtime_error("Нет доступа к папке программы"); });
        QCOMPARE(recorder.messages.size(), 2);
        QCOMPARE(recorder.messages.at(1).caption, QStringLiteral("Ошибка"));
        QCOMPARE(recorder.messages.at(1).text, kFailed + QStringLiteral(" - Нет доступа к папке программы"));
    }

    // What the server receives: the path and the two fields in order.
    void requestCarriesVersionAndForm()
    {
        ProgramFolder folder;
        // The server is shared and keeps the posts of earlier tests. The marker, as hex in the
        // path, finds the one this test sent; the "#0" after it makes the reply valid.
        const QString base = m_server.replying("marker-request#0");
        folder.writeSettings(QStringLiteral("Секрет-42"), base);
        ScopedMessageRecorder recorder;
        HttpClient client;
        checkUpdate(1, client, [](const QString &) {});
        QJsonObject post;
        for (const QJsonObject &p : m_server.posts())
            if (p.value(QStringLiteral("path")).toString().contains(QString::fromLatin1(QByteArray("marker-request").toHex())))
                post = p;
        // base without the host part is /r/ and the hex, so the fixed script path must be appended
        // to whatever path the setting has.
        QCOMPARE(post.value(QStringLiteral("path")).toString(),
                 base.mid(m_server.base().size()) + QStringLiteral("/update/CheckVersion.php"));
        QVERIFY(post.value(QStringLiteral("content_type")).toString().startsWith(QStringLiteral("multipart/form-data")));
        QCOMPARE(post.value(QStringLiteral("user_agent")).toString(), QStringLiteral("Mozilla/3.0 (compatible; Indy Library)"));
        const QJsonArray parts = post.value(QStringLiteral("parts")).toArray();
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("VersionProgram"));
        QCOMPARE(TestServer::partData(parts.at(0).toObject()), QByteArray("18.9.19.0"));
        QCOMPARE(parts.at(1).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("id_form"));
        QCOMPARE(TestServer::partData(parts.at(1).toObject()), QByteArray("2306"));
    }

    // A server that never answers: the silent check ends by its time-out and says
    // nothing; the button reports the time-out.
    void deadServerEndsByTimeout()
    {
        ProgramFolder folder;
        folder.writeSettings(QStringLiteral("Секрет-42"), m_server.base() + QStringLiteral("/hang"));
        // updateTimeouts() gives access to values the whole process shares, so the old ones are
        // copied here and put back after the calls.
        const UpdateTimeouts saved = updateTimeouts();
        updateTimeouts().silentMs = 150;
        updateTimeouts().interactiveMs = 150;
        ScopedMessageRecorder recorder;
        HttpClient client;
        QElapsedTimer clock;
        clock.start();
        checkUpdate(0, client, [](const QString &) {});
        QVERIFY(recorder.messages.isEmpty());
        checkUpdate(1, client, [](const QString &) {});
        updateTimeouts() = saved;
        // The limit is loose: two waits of 150 ms make 0.3 s, and 20 s leaves room for a slow
        // machine while still catching a wait without end.
        QVERIFY2(clock.elapsed() < 20000, "the time-out did not end the request");
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages.at(0).text,
                 kFailed + QStringLiteral(" - Превышено время ожидания ответа сервера"));
    }

    // The shipped settings name no server: the start stays silent, the button says why.
    void emptyUpdateServer()
    {
        ProgramFolder folder;
        folder.writeSettings(QStringLiteral("Секрет-42"), QString());
        ScopedMessageRecorder recorder;
        HttpClient client;
        const qsizetype before = m_server.posts().size();
        checkUpdate(0, client, [](const QString &) {});
        QVERIFY(recorder.messages.isEmpty());
        checkUpdate(1, client, [](const QString &) {});
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages.at(0).caption, QStringLiteral("Ошибка"));
        QVERIFY(recorder.messages.at(0).text.startsWith(kFailed + QStringLiteral(" - Не задан параметр UpdateServer")));
        // The server has as many posts as before: with an empty setting the check ends before a
        // request is sent.
        QCOMPARE(m_server.posts().size(), before);
    }

    void noConnection()
    {
        // A port nobody listens on (the server's own port, once it is gone).
        int deadPort = 0;
        {
            TestServer gone;
            deadPort = gone.port();
        }
        ProgramFolder folder;
        folder.writeSettings(QStringLiteral("Секрет-42"), QStringLiteral("http://127.0.0.1:%1").arg(deadPort));
        ScopedMessageRecorder recorder;
        HttpClient client;
        checkUpdate(1, client, [](const QString &) {});
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages.at(0).text, kFailed + QStringLiteral(" - Сервер 127.0.0.1 отказал в соединении"));
    }

    // A proxy that refuses, or is not found, is named as the proxy: the update
    // server was never reached.
    void proxyFailureNamesTheProxy_data()
    {
        QTest::addColumn<QByteArray>("proxy");
        QTest::addColumn<QString>("reason");
        // As in noConnection(), the server destroyed at the end of the block gives up its port, so
        // a connection to it is refused.
        int deadPort = 0;
        {
            TestServer gone;
            deadPort = gone.port();
        }
        QTest::newRow("refusing") << QStringLiteral("http://127.0.0.1:%1").arg(deadPort).toLatin1()
                                  << QStringLiteral("Прокси-сервер 127.0.0.1:%1 отказал в соединении").arg(deadPort);
        // Names under .invalid are reserved and do not resolve, so the lookup fails without
        // depending on the network.
        QTest::newRow("unknown name") << QByteArray("http://proxy.example.invalid:3128")
                                      << QStringLiteral("Прокси-сервер proxy.example.invalid:3128 не найден");
    }
    void proxyFailureNamesTheProxy()
    {
        QFETCH(QByteArray, proxy);
        QFETCH(QString, reason);
        qputenv("http_proxy", proxy);
        ProgramFolder folder;
        // The update server's name would not resolve either, so a request that skipped the proxy
        // would fail with the server's name in the message.
        folder.writeSettings(QStringLiteral("Секрет-42"), QStringLiteral("http://updates.example.invalid/r/"));
        ScopedMessageRecorder recorder;
        HttpClient client;
        checkUpdate(1, client, [](const QString &) {});
        // Removed before the comparisons, since a failed one returns at once and would leave the
        // proxy to the tests that follow.
        qunsetenv("http_proxy");
        QCOMPARE(recorder.messages.size(), 1);
        const QString text = recorder.messages.at(0).text;
        QVERIFY2(text.startsWith(kFailed + QStringLiteral(" - ") + reason + QStringLiteral(" (")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("Сервер updates")), qPrintable(text));
    }

    // System proxy lists as Windows writes them, and how they split.
    void proxyList_data()
    {
        // An entry starting with "http=" wins wherever it stands in the list, and its prefix is
        // dropped. Without one the text is split at its first colon. The port starts at 0 in the
        // test, so 0 means no usable port was found.
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("port");
        QTest::newRow("H:3128") << "H:3128" << "H" << 3128;
        QTest::newRow("http= first") << "http=H:8080;https=H:8443" << "H" << 8080;
        QTest::newRow("http= second") << "ftp=G:21;http=H:80" << "H" << 80;
        QTest::newRow("no port keeps the caller's") << "H" << "H" << 0;
        QTest::newRow("port not a number") << "H:abc" << "H" << 0;
        // "https=" does not count as "http=", so no entry is picked and the prefix stays in the
        // server name: "https=H".
        QTest::newRow("https only: split at first colon") << "https=H:443" << "https=H" << 443;
        QTest::newRow("first host character kept") << "http=proxy.local:3128" << "proxy.local" << 3128;
        // The 1 belongs to the https entry and must not be taken for H.
        QTest::newRow("http= without a port") << "http=H;https=G:1" << "H" << 0;
        QTest::newRow("empty") << "" << "" << 0;
    }
    void proxyList()
    {
        QFETCH(QString, list);
        QFETCH(QString, server);
        QFETCH(int, port);
        QString s;
        int p = 0;
        parseProxyList(list, s, p);
        QCOMPARE(s, server);
        QCOMPARE(p, port);
        // The caller's port stays when the list names none.
        if (!list.contains(u':')) {
            // 77 instead of 0 tells a port left alone from one set to 0. The rows "H" and "" come
            // here.
            int kept = 77;
            parseProxyList(list, s, kept);
            QCOMPARE(kept, 77);
        }
    }

    void systemProxyFromEnvironment()
    {
        qputenv("http_proxy", "http://proxy.example.test:3128");
        bool enabled = false;
        QString server;
        int port = 0;
        readSystemProxy(enabled, server, port);
        QVERIFY(enabled);
        QCOMPARE(server, QStringLiteral("proxy.example.test"));
        QCOMPARE(port, 3128);
        // A host the system exempts goes direct.
        qputenv("no_proxy", "updates.example.test");
        // The same proxy is still set; only the URL matches no_proxy, so enabled must turn false
        // for this address.
        readSystemProxy(enabled, server, port, QUrl(QStringLiteral("http://updates.example.test/x")));
        QVERIFY(!enabled);
        qunsetenv("no_proxy");
        qunsetenv("http_proxy");
        // Starts from true, so that the call must write false and not just leave the value alone.
        enabled = true;
        server.clear();
        port = 0;
        readSystemProxy(enabled, server, port);
        QVERIFY(!enabled);
        QVERIFY(server.isEmpty());
    }

    // A request to a named host goes through the system proxy (the test server
    // plays the proxy); a loopback address never does, even with a dead proxy set.
    void requestsThroughProxy()
    {
        qputenv("http_proxy", QStringLiteral("http://127.0.0.1:%1").arg(m_server.port()).toLatin1());
        ProgramFolder folder;
        // The host does not exist, so a reply can only come through the proxy. The test server
        // plays it and answers by the path, as it does for direct requests.
        folder.writeSettings(QStringLiteral("Секрет-42"), QStringLiteral("http://updates.example.invalid/r/") + QString::fromLatin1(QByteArray("via-proxy#0").toHex()));
        ScopedMessageRecorder recorder;
        HttpClient client;
        checkUpdate(1, client, [](const QString &) {});
        qunsetenv("http_proxy");
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages.at(0).icon, MsgIcon::Information);
        // Stays false if the post is not found, so a request that did not arrive fails the test
        // too.
        bool proxied = false;
        for (const QJsonObject &p : m_server.posts())
            if (p.value(QStringLiteral("path")).toString().contains(QString::fromLatin1(QByteArray("via-proxy").toHex())))
                proxied = p.value(QStringLiteral("proxied")).toBool();
        QVERIFY(proxied);

        // A request sent to this proxy would end in an error message; the Information icon below
        // shows that the loopback address was reached directly.
        qputenv("http_proxy", "http://127.0.0.1:9");
        ProgramFolder direct;
        direct.writeSettings(QStringLiteral("Секрет-42"), m_server.replying("direct#0"));
        HttpClient client2;
        recorder.clear();
        checkUpdate(1, client2, [](const QString &) {});
        qunsetenv("http_proxy");
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages.at(0).icon, MsgIcon::Information);
    }

private:
    // One server for the whole class: its list of posts grows from test to test, so tests look for
    // a marker or compare counts instead of expecting a total.
    TestServer m_server;
};

QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
