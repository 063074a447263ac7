// The catalogue as the build compiles it in: its image carries every part of every
// check and reads the same wherever it lies, the program's image is exactly what
// the *.cat files say, bytes that are no image are refused, and a faulty file
// stops the generator with its file and line.

#include "checks/catalogue.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdint>
#include <cstring>
#include <vector>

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

// The name given here ends up in each check's file field, which is why the expected lines further
// down end in kinds.cat and a line number.
Catalogue parse(const char *src) { return Catalogue::fromSources({{QStringLiteral("kinds.cat"), src}}); }

// Field-by-field equality of two catalogues' checks.
void same(const Val &a, const Val &b);

// A failing QCOMPARE returns only from the overload it stands in, so the callers go on with their
// loops. A guard therefore has to stand in the same function as the access it protects.
void same(const Term &a, const Term &b)
{
    QCOMPARE(a.kind, b.kind);
    QCOMPARE(a.negative, b.negative);
    QCOMPARE(a.v, b.v);
    QCOMPARE(a.s, b.s);
    QCOMPARE(a.r, b.r);
    QCOMPARE(a.c, b.c);
    QCOMPARE(qHash(a.value), qHash(b.value)); // bit for bit, -0 included
    // Both sides must agree on having a nested value before either is dereferenced. If only a had
    // one, *b.sub would be a null dereference.
    QCOMPARE(bool(a.sub), bool(b.sub));
    if (a.sub)
        same(*a.sub, *b.sub);
}

void same(const Val &a, const Val &b)
{
    // The sizes come first because a mismatch returns here. With three terms against two, the loop
    // would otherwise index b.terms[2], past the end.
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
        QCOMPARE(x.literal.toString(), y.literal.toString());
        // A null and an empty QString compare equal, so the text comparison above can't tell them
        // apart. The protocol stores them differently, hence this separate test.
        QCOMPARE(x.literal.isNull(), y.literal.isNull());
        same(x.val, y.val);
        QCOMPARE(x.vals.size(), y.vals.size());
        for (size_t k = 0; k < x.vals.size(); ++k)
            same(x.vals[k], y.vals[k]);
        QCOMPARE(x.terms.size(), y.terms.size());
        for (size_t k = 0; k < x.terms.size(); ++k)
            same(x.terms[k], y.terms[k]);
        // As with terms, a nested text is followed only once both sides are known to have one.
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
    // The sizes are compared before the loop, so b.inList is never indexed past its end. The
    // values are then compared in order, so the same numbers listed differently count as a
    // difference.
    QCOMPARE(a.inList.size(), b.inList.size());
    for (size_t i = 0; i < a.inList.size(); ++i)
        QCOMPARE(qHash(a.inList[i]), qHash(b.inList[i]));
    same(a.lhs, b.lhs);
    same(a.rhs, b.rhs);
    QCOMPARE(a.skipRows.size(), b.skipRows.size());
    for (size_t i = 0; i < a.skipRows.size(); ++i)
        QVERIFY(a.skipRows[i] == b.skipRows[i]);
    same(a.name, b.name);
    same(a.err, b.err);
    QCOMPARE(a.file.toString(), b.file.toString());
    QCOMPARE(a.line, b.line);
}

void same(const Catalogue &a, const Catalogue &b)
{
    QCOMPARE(a.groups(), b.groups());
    QCOMPARE(a.rowGroups(), b.rowGroups());
    // The loop covers every index from 0 to 29, not just those groups() lists, so checks under a
    // group that the list omits are compared too.
    for (int k = 0; k < 30; ++k) {
        QCOMPARE(a.group(k).size(), b.group(k).size());
        for (size_t i = 0; i < a.group(k).size(); ++i)
            same(a.group(k)[i], b.group(k)[i]);
    }
    for (int k = Catalogue::kRowGroupFirst; k <= Catalogue::kRowGroupLast; ++k) {
        QCOMPARE(a.rowGroup(k).size(), b.rowGroup(k).size());
        for (size_t i = 0; i < a.rowGroup(k).size(); ++i)
            same(a.rowGroup(k)[i], b.rowGroup(k)[i]);
        // A pass is a range of indexes into the rowgroup's checks. The checks can all match while
        // the ranges assign them to other passes, so the ranges are compared separately.
        QCOMPARE(a.rowPasses(k).size(), b.rowPasses(k).size());
        for (size_t i = 0; i < a.rowPasses(k).size(); ++i) {
            QCOMPARE(a.rowPasses(k)[i].v, b.rowPasses(k)[i].v);
            QCOMPARE(a.rowPasses(k)[i].begin, b.rowPasses(k)[i].begin);
            QCOMPARE(a.rowPasses(k)[i].end, b.rowPasses(k)[i].end);
        }
    }
}

// The two literals are joined by the preprocessor's output, so QIRA_SOURCE_DIR has to be defined
// as a quoted string.
QString sourceDir() { return QStringLiteral(QIRA_SOURCE_DIR "/checks/catalogue"); }

// Every part of a catalogue as text, read straight from its image: what the
// notation says must all be there.
QString dump(const Val &v);

// The sign comes from the flag, not from the number. A flagged 2.5 reads "-2.5", whereas an
// unflagged value of -2.5 would read "+-2.5", so the two stay distinct. A group recurses through
// its sub, giving for example "-(+C(0,3,1,7)-2.5)".
QString dump(const Term &t)
{
    QString out = t.negative ? QStringLiteral("-") : QStringLiteral("+");
    switch (t.kind) {
    case Term::Cell:
        return out + QStringLiteral("C(%1,%2,%3,%4)").arg(t.v).arg(t.s).arg(t.r).arg(t.c);
    case Term::Star:
        return out + QStringLiteral("S(%1,%2,%3)").arg(t.s).arg(t.r).arg(t.c);
    case Term::Sql:
        return out + QStringLiteral("P(%1)").arg(t.r);
    case Term::Own:
        return out + QStringLiteral("D(%1)").arg(t.c);
    case Term::Const:
        return out + QString::number(t.value);
    case Term::Group:
        return out + QLatin1Char('(') + dump(*t.sub) + QLatin1Char(')');
    }
    // Reached only by a kind that none of the cases names. The question mark then shows up as a
    // mismatch in the expected text.
    return out + QLatin1Char('?');
}

// No separator is needed, since each term starts with its sign. A value without terms gives an
// empty string, which is why an "in" check shows nothing between the bar and skip.
QString dump(const Val &v)
{
    QString out;
    for (const Term &t : v.terms)
        out += dump(t);
    return out;
}

// Each item starts with its kind and format as plain numbers, followed by just the parts it has,
// such as "3/1 v:+C(1,2,1,5) v:+1.25". Renumbering either enumeration changes these strings, and
// the expected list must follow.
QString dump(const Text &t)
{
    QStringList parts;
    for (const TextItem &it : t.items) {
        QString p = QString::number(int(it.kind)) + QLatin1Char('/') + QString::number(int(it.fmt));
        // A null literal is written as a bare word and an empty one as a pair of quotes, so the
        // dump keeps the difference that a plain string comparison would lose.
        if (it.kind == TextItem::Literal)
            p += it.literal.isNull() ? QStringLiteral(" null") : QLatin1String(" \"") + it.literal.toString() + QLatin1Char('"');
        if (!it.val.terms.empty())
            p += QLatin1Char(' ') + dump(it.val);
        for (const Val &v : it.vals)
            p += QStringLiteral(" v:") + dump(v);
        for (const Term &x : it.terms)
            p += QStringLiteral(" t:") + dump(x);
        if (it.sub)
            p += QStringLiteral(" [") + dump(*it.sub) + QLatin1Char(']');
        parts << p;
    }
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString dump(const Check &c)
{
    QStringList in, skip;
    for (double x : c.inList)
        in << QString::number(x);
    // A leading asterisk marks a star row. The first check has "*0.4.2" for Cstar(4, 2, 6) and
    // "1.2.1" for C(2, 1, 5) in pass 1.
    for (const RowRef &r : c.skipRows)
        skip << QStringLiteral("%1%2.%3.%4").arg(r.star ? QStringLiteral("*") : QString()).arg(r.v).arg(r.s).arg(r.r);
    // The first three calls fill %1 to %3, the call with nine strings fills %4 to %12, and the
    // line number takes %13. A new field means renumbering the markers and keeping this order.
    return QStringLiteral("%1 v%2 strk%3 %4%5 [%6] %7 | %8 skip[%9] name%10 err%11 %12:%13")
        .arg(c.group)
        .arg(c.v)
        .arg(c.strk)
        .arg(relName(c.rel), c.dec2 ? QStringLiteral(" dec2") : QString(), in.join(QLatin1Char(',')), dump(c.lhs),
             dump(c.rhs), skip.join(QLatin1Char(',')), dump(c.name), dump(c.err), c.file.toString())
        .arg(c.line);
}

// Control groups come first, then each rowgroup with its passes ahead of its checks. The expected
// list relies on this order.
QStringList dump(const Catalogue &cat)
{
    QStringList out;
    for (int k : cat.groups())
        for (const Check &c : cat.group(k))
            out << dump(c);
    for (int k : cat.rowGroups()) {
        for (const RowPass &p : cat.rowPasses(k))
            out << QStringLiteral("rowgroup %1 pass v%2 [%3, %4)").arg(k).arg(p.v).arg(p.begin).arg(p.end);
        for (const Check &c : cat.rowGroup(k))
            out << dump(c);
    }
    return out;
}

// An image copied to other memory, on an 8-byte boundary.
std::vector<std::uint64_t> copyOf(QByteArrayView image)
{
    // The byte count is rounded up to whole words, so 17 bytes take three. Words rather than chars
    // give the 8-byte alignment, and the vector's zero fill covers the unused tail.
    std::vector<std::uint64_t> out((size_t(image.size()) + 7) / 8);
    std::memcpy(out.data(), image.data(), size_t(image.size()));
    return out;
}

// The view borrows the words, so the vector must outlive it and must not be resized meanwhile. The
// size is passed in because the last word may hold padding that isn't part of the image.
QByteArrayView viewOf(const std::vector<std::uint64_t> &words, qsizetype size)
{
    return QByteArrayView(reinterpret_cast<const char *>(words.data()), size);
}

} // namespace

class TestCatalogueImage : public QObject {
    Q_OBJECT
private slots:
    // Every part of every check is in the image as the notation says, and the
    // image reads the same copied anywhere else, or from a copy of the catalogue
    // that outlives the one parsed.
    void imageKeepsEveryPart()
    {
        // Held by pointer so that it can be destroyed halfway through, while its copy is still to
        // be read.
        std::unique_ptr<Catalogue> parsed = std::make_unique<Catalogue>(parse(kAllKinds));
        // Four checks in two passes make eight, and the single rowgroup check in two passes makes
        // two.
        QCOMPARE(parsed->size(), 8);
        QCOMPARE(parsed->rowSize(), 2);
        // an empty name is a null text, which the protocol stores as NULL: it must stay null
        QVERIFY(parsed->group(2)[1].name.constant().isNull());
        // Checks are expanded pass by pass, in the order the passes are written, so the rowgroup
        // gives 3 before 1. The pass number replaces v: in pass 1 the right side ends in +1, and
        // "все " + N(v) + NN(v) plus the quoted letter folds into one literal, with 1 and 01
        // giving 101. ROW can't be folded and stays an item of its own. A bare skip lists the rows
        // of the left side's cells, while skip with pairs lists those pairs under the pass number.
        const QStringList expected = {
            // pass 1
            "2 v1 strk7 = [] +C(1,2,1,5)+S(4,2,6)-(+C(0,3,1,7)-2.5) | +P(2)+1 skip[1.2.1,*0.4.2,0.3.1] "
            "name{0/0 \"все 101\"ё\"\"} err{2/0 [{1/0 +C(1,2,1,5)}], 3/1 v:+C(1,2,1,5) v:+1.25, "
            "4/3 t:+C(1,2,1,6) t:-S(4,2,6), 1/2 +C(1,2,1,8)} kinds.cat:3",
            "2 v1 strk0 in [1,2.5,-3] +C(1,2,1,9) |  skip[1.2.1,1.3.4] name{0/0 null} err{1/4 +C(1,2,1,9)} kinds.cat:6",
            "2 v1 strk0 iff dec2 [] +C(1,2,1,10) | +C(1,2,1,11) skip[] name{0/0 \"x\"} err{0/0 \"y\"} kinds.cat:9",
            "2 v1 strk-2 <= [] +C(1,2,1,12) | +1 skip[] name{0/0 \"le\"} err{1/0 -C(1,2,1,12)} kinds.cat:12",
            // pass 3
            "2 v3 strk7 = [] +C(3,2,1,5)+S(4,2,6)-(+C(0,3,1,7)-2.5) | +P(2)+3 skip[3.2.1,*0.4.2,0.3.1] "
            "name{0/0 \"все 303\"ё\"\"} err{2/0 [{1/0 +C(3,2,1,5)}], 3/1 v:+C(3,2,1,5) v:+1.25, "
            "4/3 t:+C(3,2,1,6) t:-S(4,2,6), 1/2 +C(3,2,1,8)} kinds.cat:3",
            "2 v3 strk0 in [1,2.5,-3] +C(3,2,1,9) |  skip[3.2.1,3.3.4] name{0/0 null} err{1/4 +C(3,2,1,9)} kinds.cat:6",
            "2 v3 strk0 iff dec2 [] +C(3,2,1,10) | +C(3,2,1,11) skip[] name{0/0 \"x\"} err{0/0 \"y\"} kinds.cat:9",
            "2 v3 strk-2 <= [] +C(3,2,1,12) | +1 skip[] name{0/0 \"le\"} err{1/0 -C(3,2,1,12)} kinds.cat:12",
            "rowgroup 5 pass v3 [0, 1)",
            "rowgroup 5 pass v1 [1, 2)",
            "5 v3 strk0 >= [] +D(4) | +D(5)-D(6) skip[] name{0/0 \"строка \", 5/0} err{1/4 +D(4), 0/0 \" \", "
            "1/0 +(+D(5)+1)} kinds.cat:19",
            "5 v1 strk0 >= [] +D(4) | +D(5)-D(6) skip[] name{0/0 \"строка \", 5/0} err{1/4 +D(4), 0/0 \" \", "
            "1/0 +(+D(5)+1)} kinds.cat:19",
        };
        const QStringList got = dump(*parsed);
        // This prints every differing entry in full before the comparison below ends the test.
        // value(i) gives an empty string past the end, so lists of unequal length are handled as
        // well.
        if (got != expected)
            for (qsizetype i = 0; i < std::max(got.size(), expected.size()); ++i)
                if (got.value(i) != expected.value(i))
                    qWarning().noquote() << "check" << i << "reads" << got.value(i);
        QCOMPARE(got, expected);

        // moved elsewhere: an image holds no address of its own
        const std::vector<std::uint64_t> moved = copyOf(parsed->image());
        // The copy must be taken before the reset. Reading it afterwards shows that it doesn't
        // depend on the catalogue it was copied from.
        const Catalogue copy = *parsed;
        parsed.reset();
        // The size is taken from the copy because the parsed catalogue is gone by now. The moved
        // words are declared earlier than this catalogue and so outlive it.
        const Catalogue elsewhere = Catalogue::fromImage(viewOf(moved, copy.image().size()));
        QCOMPARE(dump(elsewhere), expected);
        QCOMPARE(dump(copy), expected);
        // The dump prints numbers to six significant digits. This comparison works on the stored
        // values instead, and so adds to the text check.
        same(copy, elsewhere);
    }

    // The compiled-in catalogue is the source files' catalogue, byte for byte.
    void builtinIsTheSourceFiles()
    {
        const Catalogue fromText = Catalogue::fromDirectory(sourceDir());
        // Without a lower bound, two empty catalogues would agree and the test would pass without
        // having compared anything.
        QVERIFY(fromText.size() > 1000);
        // If the bytes differ the test ends here, so the comparison below runs only on equal
        // images and checks how they are read.
        QVERIFY(Catalogue::builtin().image() == fromText.image());
        same(Catalogue::builtin(), fromText);
    }

    // Bytes that are no image of this build are refused with a message, never read.
    void damagedImageIsRefused()
    {
        const Catalogue cat = parse(kAllKinds);
        const QByteArrayView image = cat.image();
        // True only for a CheckError whose text says "damaged". An accepted image and a CheckError
        // with another message both give false, and any other exception leaves the lambda.
        auto refused = [](QByteArrayView bytes) {
            try {
                Catalogue::fromImage(bytes);
                return false;
            } catch (const CheckError &e) {
                return e.text().contains(QStringLiteral("damaged"));
            }
        };
        // The intact image must be accepted first, otherwise the refusals below could come from a
        // reader that refuses everything.
        QVERIFY(!refused(image));
        QVERIFY(refused(QByteArrayView()));
        // The start stays aligned and the header unchanged, so the length is the only thing wrong.
        QVERIFY(refused(image.first(image.size() - 8))); // cut short
        std::vector<std::uint64_t> longer = copyOf(image);
        longer.push_back(0);
        QVERIFY(refused(viewOf(longer, image.size() + 8)));
        for (size_t at : {size_t(0), size_t(4)}) { // the mark, the layout
            // A fresh copy for each offset keeps it to one flipped bit at a time, so each header
            // field has to cause the refusal by itself.
            std::vector<std::uint64_t> wrong = copyOf(image);
            reinterpret_cast<char *>(wrong.data())[at] ^= 1;
            QVERIFY(refused(viewOf(wrong, image.size())));
        }
        // not on an 8-byte boundary
        std::vector<std::uint64_t> shifted(size_t(image.size()) / 8 + 2);
        // The bytes and the length are right, but they start one byte past an aligned address. The
        // two extra words leave room for the shift: a 24-byte image gets five words, or 40 bytes,
        // and needs 25.
        std::memcpy(reinterpret_cast<char *>(shifted.data()) + 1, image.data(), size_t(image.size()));
        QVERIFY(refused(QByteArrayView(reinterpret_cast<const char *>(shifted.data()) + 1, image.size())));
    }

    // The build's generator: a good file becomes a C++ string literal holding the
    // image; a faulty one fails with the file's path and line, and leaves no output.
    void generatorWritesImageOrFailsWithLine()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString good = dir.filePath(QStringLiteral("kinds.cat"));
        {
            // The inner scope closes the file, which flushes it before the generator opens it.
            QFile f(good);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kAllKinds);
        }
        const QString out = dir.filePath(QStringLiteral("out.cpp"));
        QProcess p;
        // The output path comes first, then the source files.
        p.start(QStringLiteral(QIRA_CATGEN), {out, good});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QFile gen(out);
        QVERIFY(gen.open(QIODevice::ReadOnly));
        const QByteArray text = gen.readAll();
        // the literal's pieces, as the compiler joins them
        QByteArray bytes;
        const qsizetype start = text.indexOf("kCatalogueImage[] =\n");
        const qsizetype stop = text.indexOf(";\nconst std::size_t kCatalogueImageSize");
        // indexOf gives -1 when a marker is absent, so this also stops the scan below from running
        // over a wrong range.
        QVERIFY(start > 0 && stop > start);
        bool inside = false;
        // The scan starts on the line after the declaration. Quotes switch between inside and
        // outside a piece, and whatever lies between pieces is dropped.
        for (qsizetype i = text.indexOf('\n', start) + 1; i < stop; ++i) {
            const char ch = text[i];
            if (ch == '"') {
                inside = !inside;
            } else if (inside && ch == '\\') {
                // An escape is read as exactly three octal digits: \101 gives 64 + 0 + 1 = 65. A
                // quote in the data has to be escaped this way too, as \042, or it would end the
                // piece. The generator's escapes and this decoder must change together.
                bytes.append(char(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) | (text[i + 3] - '0')));
                i += 3;
            } else if (inside) {
                bytes.append(ch);
            }
        }
        // The image includes each check's file name, so equality also requires the generator to
        // store kinds.cat without its directory, as parse() names it.
        QCOMPARE(bytes, parse(kAllKinds).image().toByteArray());
        // The size counts the image's bytes alone, without the null character that ends a string
        // literal.
        QVERIFY(text.contains("kCatalogueImageSize = " + QByteArray::number(bytes.size()) + ";"));

        const QString bad = dir.filePath(QStringLiteral("bad.cat"));
        {
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The faulty cell is on the third line, which is the line number the message must
            // give.
            f.write("group 1\n  pass 0\n    check C(1, 1, 64) = 0\n      name \"x\"\n      err \"y\"\n  end\nend\n");
        }
        const QString out2 = dir.filePath(QStringLiteral("out2.cpp"));
        // The good file goes first, so the generator has valid input before it meets the fault.
        // The output name is new because out.cpp already exists from the first run and would spoil
        // the last check.
        p.start(QStringLiteral(QIRA_CATGEN), {out2, good, bad});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains(QDir(dir.path()).absoluteFilePath(QStringLiteral("bad.cat")) + QStringLiteral(":3: column 64")),
                 qPrintable(err));
        QVERIFY(!QFile::exists(out2));
    }
};

// This main creates a QCoreApplication without a GUI. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCatalogueImage)
#include "tst_catalogueimage.moc"
