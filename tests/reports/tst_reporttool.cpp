// qira1-report reads the report templates beside the database it is given, as the
// other tools read the settings there: a program folder is used as it lies.
#include "support/programfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace qira::test;

class TestReportTool : public QObject {
    Q_OBJECT
private slots:
    void templatesBesideTheDatabase();
};

void TestReportTool::templatesBesideTheDatabase()
{
    ProgramFolder folder;
    folder.makeDatabase({{1, 1, QStringLiteral("Университет")}});
    const QDir templates(QStringLiteral(QIRA_SOURCE_DIR "/reports/templates"));
    for (const QString &name : templates.entryList({QStringLiteral("*.html")}, QDir::Files))
        QVERIFY(QFile::copy(templates.filePath(name), folder.file(name)));

    // Started from elsewhere, as the README's command is.
    QTemporaryDir elsewhere;
    const QString pdf = QDir(elsewhere.path()).filePath(QStringLiteral("report.pdf"));
    QProcess tool;
    tool.setWorkingDirectory(elsewhere.path());
    tool.start(QStringLiteral(QIRA_REPORT_TOOL),
               {QStringLiteral("--db"), folder.dbPath(), QStringLiteral("--org"), QStringLiteral("1"),
                QStringLiteral("--kind"), QStringLiteral("report"), QStringLiteral("--pdf"), pdf});
    QVERIFY(tool.waitForFinished(120000));
    QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
    QVERIFY(QFileInfo(pdf).size() > 0);

    // Without the templates there the tool says so and writes nothing.
    ProgramFolder bare;
    bare.makeDatabase({{1, 1, QStringLiteral("Университет")}});
    const QString none = QDir(elsewhere.path()).filePath(QStringLiteral("none.pdf"));
    tool.start(QStringLiteral(QIRA_REPORT_TOOL),
               {QStringLiteral("--db"), bare.dbPath(), QStringLiteral("--org"), QStringLiteral("1"),
                QStringLiteral("--pdf"), none});
    QVERIFY(tool.waitForFinished(120000));
    QVERIFY(tool.exitCode() != 0);
    QVERIFY(!QFileInfo::exists(none));
}

QTEST_MAIN(TestReportTool)
#include "tst_reporttool.moc"
