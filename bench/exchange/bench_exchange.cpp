// Ministry package timing over 1 head organisation and 100 fully filled branches.
//
//   writer     CreateOutputXML: the hashes, the XML, the encrypted ZIP
//   baseline   the SELECT of the same organisations' rows (every value read) plus a
//              deflate of the same XML bytes at the same level
//   command    the whole command: the ministry pre-check (every organisation's
//              check run) and the writer
// Prints the median of several runs in milliseconds and the writer/baseline ratio
// (target: at most 1.5). Never fails on time.

#include "bench/exchange/benchdb.h"
#include "data/database.h"
#include "data/defaultdb.h"
#include "data/packagequeries.h"
#include "exchange/package.h"
#include "exchange/precheck.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>
#include <zlib.h>

using namespace qira;
using namespace qira::exchange;

namespace {

constexpr int kRuns = 5;

double medianMs(const std::function<void()> &work, int runs = kRuns)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        t.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DBQIRA1.mdb"));
    buildDefaultDatabase(path);
    Database db(QStringLiteral("bench"));
    db.connect(path);
    const int rows = benchdb::fill(db);
    std::printf("database: 101 organisations (1 head, 100 branches), %d rows of 61 values\n", rows);

    PackageContext ctx;
    ctx.formId = kFormId;
    ctx.formCode = QStringLiteral("0714380_2019_P");
    ctx.instId = 1;
    ctx.parentId = 1;
    ctx.zipPassword = QStringLiteral("bench");
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);

    QString name;
    const QByteArray xml = buildPackageXml(db, ctx, PackageKind::Ministry, &name);
    std::printf("package document: %lld bytes\n", static_cast<long long>(xml.size()));

    const double writer = medianMs([&] { CreateOutputXML(db, ctx, out); });

    const double baseline = medianMs([&] {
        double sink = 0;
        QSqlQuery list = db.callSaved(QString::fromLatin1(pkgq::kInstWithData), {kFormId});
        std::vector<int> orgs;
        while (list.next())
            orgs.push_back(list.value(0).toInt());
        for (const int org : orgs) {
            QSqlQuery r = db.callSaved(QString::fromLatin1(pkgq::kRows), {org, kFormId});
            while (r.next())
                for (int i = 0; i < 67; ++i)
                    sink += r.value(i).toDouble();
        }
        uLongf size = compressBound(uLong(xml.size()));
        std::vector<Bytef> buf(size);
        compress2(buf.data(), &size, reinterpret_cast<const Bytef *>(xml.constData()), uLong(xml.size()), 6);
        if (sink == -1)
            std::printf("%zu\n", size_t(size));
    });

    const double xmlOnly = medianMs([&] { buildPackageXml(db, ctx, PackageKind::Ministry, nullptr); });

    PrecheckContext pre;
    pre.formId = kFormId;
    pre.instId = 1;
    pre.parentId = 1;
    bool accepted = false;
    const double command = medianMs(
        [&] {
            accepted = CheckOutputXML(db, pre);
            if (accepted)
                CreateOutputXML(db, ctx, out);
        },
        3);

    std::printf("writer (hashes, XML, ZIP):          %9.1f ms\n", writer);
    std::printf("  of which hashes and XML:          %9.1f ms\n", xmlOnly);
    std::printf("baseline (SELECT rows + deflate):   %9.1f ms\n", baseline);
    std::printf("ratio writer / baseline:            %9.2f   (target <= 1.5)\n", writer / baseline);
    std::printf("whole command (pre-check + writer): %9.1f ms  (pre-check %s)\n", command,
                accepted ? "passed" : "refused: protocol rows, package not written");
    return 0;
}
