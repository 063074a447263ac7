// Qt's own texts (file and print dialogs, standard buttons) are Russian once the
// program has loaded the system's Qt translation, as both programs do at start.
#include "core/qttranslation.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

// Checks that texts of Qt's own dialogs come out in Russian letters once the program's loader has
// installed the translation. The data method gives pairs of context and English source, and the
// test looks each pair up through QCoreApplication.
class TestQtTranslation : public QObject {
    Q_OBJECT
private slots:
    void dialogsSpeakRussian_data();
    void dialogsSpeakRussian();
};

void TestQtTranslation::dialogsSpeakRussian_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("english");
    QTest::newRow("file dialog folder") << "QFileDialog" << "Look in:";
    QTest::newRow("file dialog open") << "QFileDialog" << "&Open";
    QTest::newRow("file name") << "QFileDialog" << "File &name:";
    QTest::newRow("standard Cancel") << "QPlatformTheme" << "Cancel";
    QTest::newRow("print to PDF") << "QPrintDialog" << "Print to File (PDF)";
}

void TestQtTranslation::dialogsSpeakRussian()
{
    QFETCH(QString, context);
    QFETCH(QString, english);
    // Static, so the translation is installed at the first row only and later rows reuse the
    // result.
    static const bool installed = qira::installQtTranslation(*QCoreApplication::instance());
    QVERIFY2(installed, qPrintable(qira::qtTranslationFile()));
    QVERIFY(QFileInfo(qira::qtTranslationFile()).fileName() == QStringLiteral("qtbase_ru.qm"));
    const QString text = QCoreApplication::translate(context.toLatin1().constData(), english.toUtf8().constData());
    // A lookup that finds nothing returns the English source, so one Cyrillic letter proves a
    // translation without fixing its wording.
    QVERIFY2(text.contains(QRegularExpression(QStringLiteral("[А-Яа-яЁё]"))), qPrintable(text));
}

QTEST_GUILESS_MAIN(TestQtTranslation)
#include "tst_qttranslation.moc"
