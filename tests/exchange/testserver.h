#pragma once
// The loopback test server (http_test_server.py) as a test sees it: started on a
// free port of 127.0.0.1, stopped when the object goes (or by itself after its
// lifetime), with the POSTs it received.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

namespace httptest {

class TestServer {
public:
    explicit TestServer(int lifetimeSeconds = 120)
    {
        m_process.setProgram(QStringLiteral("python3"));
        m_process.setArguments({QStringLiteral(QIRA_SOURCE_DIR "/tests/exchange/http_test_server.py"),
                                QStringLiteral("--lifetime"), QString::number(lifetimeSeconds),
                                QStringLiteral("--record"), recordPath()});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        // Python may take seconds to start on a busy machine; wait for the whole line.
        if (!m_process.waitForStarted(30000))
            qWarning() << "test server:" << m_process.errorString();
        QElapsedTimer clock;
        clock.start();
        while (!m_process.canReadLine() && m_process.state() == QProcess::Running && clock.elapsed() < 30000)
            m_process.waitForReadyRead(1000);
        if (m_process.canReadLine())
            m_port = m_process.readLine().trimmed().toInt();
        else
            qWarning() << "test server did not start:" << m_process.state() << m_process.errorString();
    }
    ~TestServer()
    {
        m_process.closeWriteChannel(); // the server ends when its input closes
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    bool ok() const { return m_port > 0; }
    int port() const { return m_port; }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    // A base address under which every POST is answered with reply.
    QString replying(const QByteArray &reply) const
    {
        return base() + QStringLiteral("/r/") + QString::fromLatin1(reply.toHex());
    }
    QString recordPath() const { return m_dir.filePath(QStringLiteral("posts.jsonl")); }

    // Every POST received so far, oldest first.
    QList<QJsonObject> posts() const
    {
        QList<QJsonObject> list;
        QFile f(recordPath());
        if (!f.open(QIODevice::ReadOnly))
            return list;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                list << QJsonDocument::fromJson(line).object();
        return list;
    }
    // The bytes of one recorded part.
    static QByteArray partData(const QJsonObject &part)
    {
        return QByteArray::fromBase64(part.value(QStringLiteral("data")).toString().toLatin1());
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

// Bytes of the fixture archive "good.zip" of the server, file by file.
inline QByteArray goodProgram() { return QByteArray("new program 18.9.20\n").repeated(50); }
inline QByteArray goodReadme() { return QStringLiteral("новая версия\n").toUtf8(); }
inline QByteArray goodNewFile()
{
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b.append(char(i));
    return b.repeated(8);
}

} // namespace httptest
