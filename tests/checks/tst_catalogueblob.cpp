// The catalogue as the build compiles it in: the binary form carries every part of
// every check, the program's copy is exactly what the *.cat files say, a damaged
// form is refused, and a faulty file stops the generator with its file and line.

#include "checks/catalogue.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <memory_resource>
#include <thread>

using namespace qira::checks;

namespace {

// Every kind of term, text item, relation and option the notation has, in a
// control group and a rowgroup; the texts include an empty one and a null one.
const char *kAllKinds =
    "group 2\n"
    "  pass 1, 3\n"
    "    check C(2, 1, 5) + Cstar(4, 2, 6) - (C0(3, 1, 7) - 2.5) = P(2) + v strk 7 skip\n"
    "      name \"все \" + N(v) + NN(v) + \"\\\"ё\\\"\"\n"
    "      err [F0(C(2, 1, 5))] + JOIN(F1; C(2, 1, 5), 1.25) + SUMTXT(I; +C(2, 1, 6) -Cstar(4, 2, 6)) + F2(C(2, 1, 8))\n"
    "    check C(2, 1, 9) in 1, 2.5, -3 skip (2, 1), (3, 4)\n"
    "      name \"\"\n"
    "      err V(C(2, 1, 9))\n"
    "    check C(2, 1, 10) iff C(2, 1, 11) dec2\n"
    "      name \"x\"\n"
    "      err \"y\"\n"
    "    check C(2, 1, 12) <= 1 strk -2\n"
    "      name \"le\"\n"
    "      err F0(-C(2, 1, 12))\n"
    "  end\n"
    "end\n"
    "rowgroup 5\n"
    "  pass 3, 1\n"
    "    check D(4) >= D(5) - D(6)\n"
    "      name \"строка \" + ROW\n"
    "      err V(D(4)) + \" \" + F0((D(5) + 1))\n"
    "  end\n"
    "end\n";

Catalogue parse(const char *src) { return Catalogue::fromSources({{QStringLiteral("kinds.cat"), src}}); }

// Field-by-field equality, written apart from the binary form so that a part the
// form forgot shows here.
void same(const Val &a, const Val &b);

void same(const Term &a, const Term &b)
{
    QCOMPARE(a.kind, b.kind);
    QCOMPARE(a.negative, b.negative);
    QCOMPARE(a.v, b.v);
    QCOMPARE(a.s, b.s);
    QCOMPARE(a.r, b.r);
    QCOMPARE(a.c, b.c);
    QCOMPARE(qHash(a.value), qHash(b.value)); // bit for bit, -0 included
    QCOMPARE(bool(a.sub), bool(b.sub));
    if (a.sub)
        same(*a.sub, *b.sub);
}

void same(const Val &a, const Val &b)
{
    QCOMPARE(a.terms.size(), b.terms.size());
    for (size_t i = 0; i < a.terms.size(); ++i)
        same(a.terms[i], b.terms[i]);
}

void same(const Text &a, const Text &b)
{
    QCOMPARE(a.items.size(), b.items.size());
    for (size_t i = 0; i < a.items.size(); ++i) {
        const TextItem &x = a.items[i], &y = b.items[i];
        QCOMPARE(x.kind, y.kind);
        QCOMPARE(x.fmt, y.fmt);
        QCOMPARE(x.literal, y.literal);
        QCOMPARE(x.literal.isNull(), y.literal.isNull());
        same(x.val, y.val);
        QCOMPARE(x.vals.size(), y.vals.size());
        for (size_t k = 0; k < x.vals.size(); ++k)
            same(x.vals[k], y.vals[k]);
        QCOMPARE(x.terms.size(), y.terms.size());
        for (size_t k = 0; k < x.terms.size(); ++k)
            same(x.terms[k], y.terms[k]);
        QCOMPARE(bool(x.sub), bool(y.sub));
        if (x.sub)
            same(*x.sub, *y.sub);
    }
}

void same(const Check &a, const Check &b)
{
    QCOMPARE(a.group, b.group);
    QCOMPARE(a.v, b.v);
    QCOMPARE(a.strk, b.strk);
    QCOMPARE(a.rel, b.rel);
    QCOMPARE(a.dec2, b.dec2);
    QCOMPARE(a.inList, b.inList);
    same(a.lhs, b.lhs);
    same(a.rhs, b.rhs);
    QCOMPARE(a.skipRows.size(), b.skipRows.size());
    for (size_t i = 0; i < a.skipRows.size(); ++i)
        QVERIFY(a.skipRows[i] == b.skipRows[i]);
    same(a.name, b.name);
    same(a.err, b.err);
    QCOMPARE(a.file, b.file);
    QCOMPARE(a.line, b.line);
}

void same(const Catalogue &a, const Catalogue &b)
{
    QCOMPARE(a.groups(), b.groups());
    QCOMPARE(a.rowGroups(), b.rowGroups());
    for (int k = 0; k < 30; ++k) {
        QCOMPARE(a.group(k).size(), b.group(k).size());
        for (size_t i = 0; i < a.group(k).size(); ++i)
            same(a.group(k)[i], b.group(k)[i]);
    }
    for (int k = Catalogue::kRowGroupFirst; k <= Catalogue::kRowGroupLast; ++k) {
        QCOMPARE(a.rowGroup(k).size(), b.rowGroup(k).size());
        for (size_t i = 0; i < a.rowGroup(k).size(); ++i)
            same(a.rowGroup(k)[i], b.rowGroup(k)[i]);
        QCOMPARE(a.rowPasses(k).size(), b.rowPasses(k).size());
        for (size_t i = 0; i < a.rowPasses(k).size(); ++i) {
            QCOMPARE(a.rowPasses(k)[i].v, b.rowPasses(k)[i].v);
            QCOMPARE(a.rowPasses(k)[i].begin, b.rowPasses(k)[i].begin);
            QCOMPARE(a.rowPasses(k)[i].end, b.rowPasses(k)[i].end);
        }
    }
}

QString sourceDir() { return QStringLiteral(QIRA_SOURCE_DIR "/checks/catalogue"); }

} // namespace

class TestCatalogueBlob : public QObject {
    Q_OBJECT
private slots:
    // Every part of every check comes back as parsed, copied or pointing into a
    // blob that outlives it.
    void roundTripKeepsEveryPart()
    {
        const Catalogue parsed = parse(kAllKinds);
        QCOMPARE(parsed.size(), 8);
        QCOMPARE(parsed.rowSize(), 2);
        // an empty name is a null text, which the protocol stores as NULL: it must stay null
        QVERIFY(parsed.group(2)[1].name.constant().isNull());
        const QByteArray blob = parsed.toBinary();
        for (auto life : {Catalogue::BlobLifetime::Temporary, Catalogue::BlobLifetime::Static}) {
            const Catalogue back = Catalogue::fromBinary(blob, life);
            same(parsed, back);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(back.toBinary(), blob);
        }
        // read into a block of its own, as the compiled-in catalogue is
        std::pmr::monotonic_buffer_resource memory(64);
        {
            const Catalogue back = Catalogue::fromBinaryForever(blob, &memory);
            same(parsed, back);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(back.toBinary(), blob);
        }
    }

    // The compiled-in catalogue is the source files' catalogue, check for check.
    void builtinIsTheSourceFiles()
    {
        const Catalogue fromText = Catalogue::fromDirectory(sourceDir());
        QVERIFY(fromText.size() > 1000);
        same(Catalogue::builtin(), fromText);
    }

    // The compiled-in catalogue's texts are read when first shown: threads that
    // show them at once all get the texts the source files give.
    void textsReadOnceFromSeveralThreads()
    {
        const Catalogue expected = Catalogue::fromBinary(Catalogue::builtin().toBinary());
        const QByteArray blob = expected.toBinary();
        const Catalogue lazy = Catalogue::fromBinary(blob, Catalogue::BlobLifetime::Static);
        std::vector<std::thread> threads;
        std::atomic<int> differ{0};
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int g : lazy.groups())
                    for (size_t k = 0; k < lazy.group(g).size(); ++k) {
                        const Check &c = lazy.group(g)[k];
                        const Check &e = expected.group(g)[k];
                        if (c.name.constant() != e.name.constant() || c.err.get().items.size() != e.err.get().items.size())
                            ++differ;
                    }
            });
        for (std::thread &t : threads)
            t.join();
        QCOMPARE(differ.load(), 0);
        same(lazy, expected);
    }

    // A blob cut short anywhere, or with a wrong header, is refused with a message;
    // it never reads past its end.
    void damagedBlobIsRefused()
    {
        const QByteArray blob = parse(kAllKinds).toBinary();
        // (a blob that outlives the catalogue keeps its texts unread: they are
        // walked over all the same, so a cut in a text is found at once)
        for (auto life : {Catalogue::BlobLifetime::Temporary, Catalogue::BlobLifetime::Static}) {
            for (qsizetype n = 0; n < blob.size(); ++n) {
                try {
                    Catalogue::fromBinary(QByteArrayView(blob.constData(), n), life);
                    QFAIL(qPrintable(QStringLiteral("a blob cut at %1 of %2 was read").arg(n).arg(blob.size())));
                } catch (const CheckError &e) {
                    QVERIFY(e.text().contains(QStringLiteral("damaged")));
                }
            }
        }
        QByteArray wrong = blob;
        wrong[0] = 'X';
        QVERIFY_THROWS_EXCEPTION(CheckError, Catalogue::fromBinary(wrong));
        QVERIFY_THROWS_EXCEPTION(CheckError, Catalogue::fromBinary(blob + QByteArray(1, '\0')));
    }

    // The build's generator: a good file becomes a C++ array holding the blob; a
    // faulty one fails with the file's path and line, and leaves no output.
    void generatorWritesBlobOrFailsWithLine()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString good = dir.filePath(QStringLiteral("kinds.cat"));
        {
            QFile f(good);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kAllKinds);
        }
        const QString out = dir.filePath(QStringLiteral("out.cpp"));
        QProcess p;
        p.start(QStringLiteral(QIRA_CATGEN), {out, good});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QFile gen(out);
        QVERIFY(gen.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(gen.readAll());
        QByteArray bytes;
        static const QRegularExpression hex(QStringLiteral("0x([0-9a-f]{2}),"));
        for (auto it = hex.globalMatch(text); it.hasNext();)
            bytes.append(static_cast<char>(it.next().captured(1).toInt(nullptr, 16)));
        QCOMPARE(bytes, parse(kAllKinds).toBinary());
        QVERIFY(text.contains(QStringLiteral("kCatalogueSize = %1;").arg(bytes.size())));

        const QString bad = dir.filePath(QStringLiteral("bad.cat"));
        {
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("group 1\n  pass 0\n    check C(1, 1, 64) = 0\n      name \"x\"\n      err \"y\"\n  end\nend\n");
        }
        const QString out2 = dir.filePath(QStringLiteral("out2.cpp"));
        p.start(QStringLiteral(QIRA_CATGEN), {out2, good, bad});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains(QDir(dir.path()).absoluteFilePath(QStringLiteral("bad.cat")) + QStringLiteral(":3: column 64")),
                 qPrintable(err));
        QVERIFY(!QFile::exists(out2));
    }
};

QTEST_GUILESS_MAIN(TestCatalogueBlob)
#include "tst_catalogueblob.moc"
