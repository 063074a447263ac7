// Text from a file inside the program's messages, laid out as a message box
// lays it out: whatever directional controls or right-to-left letters a
// branch's name holds, the program's own words keep their order on screen and
// the name stands between the words before and after it.

#include "core/errortext.h"
#include "exchange/merge.h"

#include <QFont>
#include <QRegularExpression>
#include <QTextLayout>
#include <QtTest>

using namespace qira;

namespace {

const QChar RLO(0x202E), LRO(0x202D), RLE(0x202B), PDF(0x202C), RLI(0x2067), PDI(0x2069), RLM(0x200F);

// A piece of a message in logical order: the program's words, or text that
// came from a file.
struct Piece {
    QString text;
    bool fromFile = false;
};

// Where the cursor positions strictly inside [from, to) of a laid-out line
// stand on screen.
struct Span {
    qreal left = 0, right = 0;
};

Span spanOf(const QTextLine &line, qsizetype from, qsizetype to)
{
    Span s{1e9, -1e9};
    for (qsizetype i = from + 1; i < to; ++i) {
        const qreal x = line.cursorToX(int(i));
        s.left = std::min(s.left, x);
        s.right = std::max(s.right, x);
    }
    return s;
}

// Lays out each paragraph of message (the message box's base direction
// follows the text, as a label's does) and checks that every word of the
// program reads left to right, that the words follow each other in their
// order, and that each piece from a file stands between its neighbours.
void checkOrder(const QString &message, const QList<Piece> &pieces)
{
    QFont font;
    font.setPixelSize(14);
    qsizetype searchFrom = 0;
    // The pieces as (paragraph, from, to): the message's paragraphs end at CR or LF.
    struct Placed {
        int paragraph;
        qsizetype from, to;
        bool fromFile;
        QString text;
    };
    QList<Placed> placed;
    QStringList paragraphs;
    {
        QString current;
        for (const QChar c : message) {
            if (c == u'\r' || c == u'\n') {
                paragraphs << current;
                current.clear();
            } else {
                current += c;
            }
        }
        paragraphs << current;
    }
    // Finds each piece (and each word of the program's pieces) in logical order.
    for (const Piece &p : pieces) {
        const QStringList words = p.fromFile ? p.text.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts)
                                             : p.text.split(u' ', Qt::SkipEmptyParts);
        for (const QString &w : words) {
            qsizetype at = -1;
            int offset = 0;
            for (int k = 0; k < paragraphs.size(); ++k) {
                const qsizetype start = offset;
                const qsizetype end = offset + paragraphs[k].size();
                if (searchFrom <= end) {
                    at = paragraphs[k].indexOf(w, std::max<qsizetype>(searchFrom - start, 0));
                    if (at >= 0) {
                        placed.append({k, at, at + w.size(), p.fromFile, w});
                        searchFrom = start + at + w.size();
                        break;
                    }
                }
                offset = int(end) + 1; // paragraphs are counted with one separator each
            }
            QVERIFY2(at >= 0, qPrintable(QStringLiteral("«%1» not found in the message").arg(w)));
        }
    }
    for (int k = 0; k < paragraphs.size(); ++k) {
        QTextLayout layout(paragraphs[k], font);
        QTextOption option;
        option.setTextDirection(Qt::LayoutDirectionAuto);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(100000);
        layout.endLayout();
        const Placed *previous = nullptr;
        Span previousSpan;
        for (const Placed &p : placed) {
            if (p.paragraph != k)
                continue;
            const Span s = spanOf(line, p.from, p.to);
            if (!p.fromFile && p.to - p.from >= 3)
                QVERIFY2(line.cursorToX(int(p.from + 1)) < line.cursorToX(int(p.to - 1)),
                         qPrintable(QStringLiteral("«%1» reads backwards in: %2").arg(p.text, paragraphs[k])));
            if (previous && p.to - p.from >= 2 && previous->to - previous->from >= 2)
                QVERIFY2(previousSpan.right < s.left,
                         qPrintable(QStringLiteral("«%1» stands before «%2» in: %3")
                                        .arg(p.text, previous->text, paragraphs[k])));
            if (p.to - p.from >= 2) {
                previous = &p;
                previousSpan = s;
            }
        }
    }
}

} // namespace

class TestMessageDirection : public QObject {
    Q_OBJECT
private slots:
    void mergeMessages_data();
    void mergeMessages();
    void controlsShownAsCodes();
    void refusalQuotingAValue();
};

void TestMessageDirection::mergeMessages_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("right-to-left override") << QStringLiteral("Филиал ") + RLO + QStringLiteral("лаилиф");
    QTest::newRow("override at the start") << RLO + QStringLiteral("Север");
    QTest::newRow("left-to-right override") << LRO + QStringLiteral("Юг");
    QTest::newRow("embedding without its end") << RLE + QStringLiteral("Восток");
    QTest::newRow("embedding closed early") << QStringLiteral("Запад") + PDF + RLO + QStringLiteral("Запад");
    QTest::newRow("isolate closed early") << QStringLiteral("x") + PDI + RLO + QStringLiteral("Центр");
    QTest::newRow("isolate left open") << RLI + QStringLiteral("Центр");
    QTest::newRow("Hebrew name") << QStringLiteral("סניף צפון");
    QTest::newRow("Arabic name with digits") << QStringLiteral("فرع ١٢٣");
    QTest::newRow("Hebrew over two lines") << QStringLiteral("סניף\nצפון");
    QTest::newRow("right-to-left mark") << RLM + QStringLiteral("Филиал");
    QTest::newRow("Hebrew with an override")
        << QStringLiteral("סניף ") + RLO + QStringLiteral("Север") + QString(300, QChar(u'ש'));
}

void TestMessageDirection::mergeMessages()
{
    QFETCH(QString, name);
    const QString shown = fileText(name);
    // The question with data, the question without, and the report after it.
    checkOrder(exchange::mergeQuestionText(true, QStringLiteral("Филиал старый"), name),
               {{QStringLiteral("В БД уже есть данные по:")},
                {QStringLiteral("Филиал старый")},
                {QStringLiteral("Заменить его данными:")},
                {shown, true},
                {QStringLiteral("?")}});
    checkOrder(exchange::mergeQuestionText(false, name, QStringLiteral("Филиал новый")),
               {{QStringLiteral("Заменить в БД данные:")},
                {shown, true},
                {QStringLiteral("на данные: Филиал новый?")}});
    checkOrder(exchange::mergeDoneText(name), {{shown, true}, {QStringLiteral("заменен в БД")}});
}

void TestMessageDirection::controlsShownAsCodes()
{
    // The controls become visible codes and act on nothing; the letters stay.
    QCOMPARE(fileText(QStringLiteral("Филиал ") + RLO + QStringLiteral("лаилиф")),
             QStringLiteral("Филиал <U+202E>лаилиф"));
    QCOMPARE(fileText(QStringLiteral("a") + PDI + RLI + RLM + QStringLiteral("b")),
             QStringLiteral("a<U+2069><U+2067><U+200F>b"));
    // Right-to-left text is isolated line by line; left-to-right text is shown as it is.
    QCOMPARE(fileText(QStringLiteral("סניף\nצפון")),
             QString(QChar(0x2068)) + QStringLiteral("סניף") + QChar(0x2069) + u'\n' + QChar(0x2068) +
                 QStringLiteral("צפון") + QChar(0x2069));
    QCOMPARE(fileText(QStringLiteral("Филиал «Север»\nстрока 2")), QStringLiteral("Филиал «Север»\nстрока 2"));
    // Codes count towards the cut, so a file of controls cannot flood a message.
    const QString shown = fileText(QString(1000, RLO));
    QVERIFY(shown.endsWith(QChar(0x2026)));
    QVERIFY2(shown.size() <= kFileTextMax + 1, qPrintable(QString::number(shown.size())));
    QVERIFY(!shown.contains(RLO));
}

void TestMessageDirection::refusalQuotingAValue()
{
    // A value the package reader quotes in its refusal, with an override in it.
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Report>\n  <Service>\n"
                                       "    <CodeTemplate>T</CodeTemplate>\n  </Service>\n  <Institutions>\n"
                                       "    <Institution>\n      <ID>1") +
                        RLO + QStringLiteral("01</ID>\n    </Institution>\n  </Institutions>\n  <Data/>\n</Report>\n");
    try {
        exchange::parseBranchPackageXml(xml.toUtf8(), QStringLiteral("T"), 10);
        QFAIL("an ID with an override was accepted");
    } catch (const exchange::MergeError &e) {
        QVERIFY2(!e.text().contains(RLO), qPrintable(e.text()));
        checkOrder(e.text(), {{QStringLiteral("Пакет филиала не прочитан: значение")},
                              {fileText(QStringLiteral("1") + RLO + QStringLiteral("01")), true},
                              {QStringLiteral("поля <ID> не целое число")},
                              {QStringLiteral("Данные БД не изменены.")}});
    }
}

QTEST_MAIN(TestMessageDirection)
#include "tst_messagedirection.moc"
