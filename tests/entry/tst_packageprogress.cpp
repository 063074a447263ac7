// The progress display while a package runs: modal, nothing to cancel or close,
// moved by the writer once per organisation, gone when the command is over.
#include "entry/packageprogress.h"
#include "exchange/package.h"
#include "exchange/pkgfixture.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QTest>

using namespace qira;

// Records what the display showed at each step while forwarding to it.
class Watch : public exchange::Progress {
public:
    explicit Watch(PackageProgressDialog &d) : dialog(d) {}
    void begin(int total, const QString &text) override
    {
        // Forwarded before recording, so the entry holds the dialog's state after the call;
        // isVisible() goes into the text as 1 or 0.
        dialog.begin(total, text);
        seen << QStringLiteral("begin %1 %2 visible=%3").arg(total).arg(text).arg(dialog.isVisible());
    }
    void step(int done, const QString &text) override
    {
        dialog.step(done, text);
        // Escape and the close box do nothing while the command runs.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // sendEvent delivers synchronously, so the event can live on the stack and its effect is
        // already in the visible flag recorded below.
        QCoreApplication::sendEvent(&dialog, &esc);
        dialog.close();
        // The numbers and text are read back from the dialog, not taken from the arguments, so an
        // entry proves what was displayed after both attempts to dismiss it.
        seen << QStringLiteral("%1/%2 %3 visible=%4").arg(dialog.value()).arg(dialog.maximum()).arg(
                    dialog.stepText()).arg(dialog.isVisible());
    }
    void end() override
    {
        dialog.end();
        seen << QStringLiteral("end visible=%1").arg(dialog.isVisible());
    }
    // Held by reference: the dialog has to outlive the watch, which the test ensures by declaring
    // it first.
    PackageProgressDialog &dialog;
    QStringList seen;
};

class TestPackageProgress : public QObject {
    Q_OBJECT
private slots:
    void followsTheMinistryPackage();
};

void TestPackageProgress::followsTheMinistryPackage()
{
    PkgFixture f;
    PackageProgressDialog dialog;
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
    QVERIFY(dialog.findChildren<QAbstractButton *>().isEmpty());
    QVERIFY(dialog.findChildren<QDialogButtonBox *>().isEmpty());
    QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));

    Watch watch(dialog);
    exchange::PackageContext ctx;
    ctx.formId = PkgFixture::kForm;
    ctx.formCode = QStringLiteral("0714380_2019_P");
    ctx.instId = 1;
    ctx.parentId = 1;
    ctx.zipPassword = QStringLiteral("p");
    ctx.progress = &watch;
    QTemporaryDir out;
    exchange::writeMinistryPackage(f.db, ctx, out.path());

    // Two steps per organisation, the count rising only on the second: organisation 2 gives 1/3,
    // then 2/3. The last one reaches 3/3 before end() hides the dialog.
    QCOMPARE(watch.seen, (QStringList{
                             "begin 3 Формирование пакета данных visible=1",
                             "0/3 Организация 1 visible=1",
                             "1/3 Организация 1 visible=1",
                             "1/3 Организация 2 visible=1",
                             "2/3 Организация 2 visible=1",
                             "2/3 Организация 5 visible=1",
                             "3/3 Организация 5 visible=1",
                             "end visible=0",
                         }));

    // A refusal ends the display too.
    watch.seen.clear();
    // A control character in the name of organisation 2 makes the writer throw PackageError on the
    // second run.
    f.exec("UPDATE T_INSTITUTION SET NAME = char(1) WHERE ID = 2");
    QVERIFY_THROWS_EXCEPTION(exchange::PackageError, exchange::writeMinistryPackage(f.db, ctx, out.path()));
    // The list was emptied before this run, so the entry cannot be left over from the first; end()
    // must have been called although the writer threw.
    QCOMPARE(watch.seen.last(), QStringLiteral("end visible=0"));
}

QTEST_MAIN(TestPackageProgress)
#include "tst_packageprogress.moc"
