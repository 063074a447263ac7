// qira1-report --db FILE --org ID --kind report|svod --pdf OUT [--templates DIR]
// Builds "Отчет" or "Свод" of an organisation from a database file with the
// same code as the report window and writes the PDF its preview would export.

#include "core/heap.h"
#include "core/formglobals.h"
#include "core/programdir.h"
#include "data/database.h"
#include "reports/formhash.h"
#include "reports/printform.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSqlQuery>
#include <QTextStream>

using namespace qira;
using namespace qira::reports;

int main(int argc, char **argv)
{
    qira::keepFreedHeap(); // SQLite's temporary b-trees come and go with every statement
    // A tool for scripts and CI: no display needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Builds the printed form into a PDF file."));
    p.addHelpOption();
    p.addOption({QStringLiteral("db"), QStringLiteral("Database file."), QStringLiteral("FILE")});
    p.addOption({QStringLiteral("org"), QStringLiteral("Organisation ID."), QStringLiteral("ID")});
    p.addOption({QStringLiteral("kind"), QStringLiteral("report or svod."), QStringLiteral("KIND"), QStringLiteral("report")});
    p.addOption({QStringLiteral("pdf"), QStringLiteral("PDF file to write."), QStringLiteral("OUT")});
    p.addOption({QStringLiteral("templates"), QStringLiteral("Folder of the templates (default: the database's)."),
                 QStringLiteral("DIR")});
    p.process(app);
    QTextStream err(stderr);
    const QString kind = p.value(QStringLiteral("kind"));
    bool okOrg = false;
    const int org = p.value(QStringLiteral("org")).toInt(&okOrg);
    if (!p.isSet(QStringLiteral("db")) || !okOrg || !p.isSet(QStringLiteral("pdf")) ||
        (kind != QLatin1String("report") && kind != QLatin1String("svod"))) {
        err << p.helpText();
        return 2;
    }
    // The templates are read beside the database by default, as the other tools
    // read the settings there: a program folder is used as it lies.
    setProgramDir(p.isSet(QStringLiteral("templates"))
                      ? p.value(QStringLiteral("templates"))
                      : QFileInfo(p.value(QStringLiteral("db"))).absolutePath());
    try {
        Database db(QStringLiteral("report-tool"));
        db.connect(QFileInfo(p.value(QStringLiteral("db"))).absoluteFilePath());
        const QVariant parent = db.scalar(QStringLiteral("SELECT PARENT_ID FROM T_INSTITUTION WHERE ID = ?"), {org});
        if (!parent.isValid()) {
            err << "no organisation " << org << "\n";
            return 1;
        }
        const int formId = formIdValue();
        PrintedForm form(db, formId, [formId](Database &d, int inst, int type) {
            return printedFormHash(d, inst, type, formId);
        });
        ReportDocument doc;
        form.build(kind == QLatin1String("svod") ? ReportKind::Svod : ReportKind::Report, org, parent.toInt(), doc);
        QString error;
        if (!doc.writePdf(p.value(QStringLiteral("pdf")), &error)) {
            err << error << "\n";
            return 1;
        }
        QTextStream(stdout) << doc.sheetCount() << " pages\n";
        return 0;
    } catch (const std::exception &e) {
        err << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
}
