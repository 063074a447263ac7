#pragma once
// One table of documents for every reader of outside XML (branch package,
// organisation list, update information): a plain document the reader accepts,
// the same document with a document type or an entity put where the stream
// reader takes it, and the plain variants that must stay accepted.
//
// Each hostile row makes one value of the document come out as "4242" (or as
// a file's text) if the reader took it; the reader test compares what it got
// with the plain document's result and with the database before.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringEncoder>

namespace qira::test {

struct XmlVariant {
    enum Outcome {
        Plain,     // accepted, with the same values as the plain document
        NotPlain,  // refused as not plain: the reader's own message, " - " and the reason
        Malformed, // refused by the parser: the reader's message for a damaged file
    };
    QString name;
    QByteArray bytes;
    Outcome outcome;
    QString reason; // NotPlain: a part of the reason
};

// text: the plain document, starting with its XML declaration; encoding: the
// code page it declares and is written in; root: the document element's name;
// value: an element's whole text in it, as "<X>value</X>", that an entity takes
// the place of; later: a later element's whole text, as "<Y>later</Y>", in the
// same way (a document type may stand between them); later is plain ASCII.
inline QList<XmlVariant> xmlVariants(const QString &text, const char *encoding, const QString &root,
                                     const QString &value, const QString &later)
{
    auto encode = [](const QString &s, const char *codec) {
        QStringEncoder e(codec);
        return QByteArray(e.encode(s));
    };
    const QString open = QLatin1Char('<') + root + QLatin1Char('>');
    const QString close = QStringLiteral("</") + root + QLatin1Char('>');
    const QString declaration = text.left(text.indexOf(QStringLiteral("?>")) + 2);
    Q_ASSERT(declaration.startsWith(QStringLiteral("<?xml")));
    Q_ASSERT(text.count(open) == 1 && text.count(close) == 1);
    Q_ASSERT(text.count(QLatin1Char('>') + value + QLatin1Char('<')) >= 1);
    Q_ASSERT(text.count(QLatin1Char('>') + later + QLatin1Char('<')) >= 1);
    const QString doctypeN = QStringLiteral("<!DOCTYPE %1 [<!ENTITY n \"4242\">]>").arg(root);
    // Replaces value (as an element's whole text) with with.
    auto valueAs = [&](QString s, const QString &with) {
        return s.replace(QLatin1Char('>') + value + QLatin1Char('<'), QLatin1Char('>') + with + QLatin1Char('<'));
    };
    auto laterAs = [&](QString s, const QString &with) {
        return s.replace(QLatin1Char('>') + later + QLatin1Char('<'), QLatin1Char('>') + with + QLatin1Char('<'));
    };
    auto afterDeclaration = [&](QString s, const QString &what) {
        return s.insert(declaration.size(), QLatin1Char('\n') + what);
    };
    auto insideRoot = [&](QString s, const QString &what) { return s.replace(open, open + what); };
    auto afterRoot = [&](QString s, const QString &what) { return s.replace(close, close + what); };
    auto redeclared = [&](QString s, const QString &codec) {
        return s.replace(declaration, QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>").arg(codec));
    };
    const QString bom = QString(QChar(0xFEFF));
    const QString dtdInside = valueAs(insideRoot(text, doctypeN), QStringLiteral("&n;"));
    const QString dtd = QStringLiteral("DOCTYPE");

    QList<XmlVariant> out;
    auto add = [&](const char *name, const QByteArray &bytes, XmlVariant::Outcome outcome,
                   const QString &reason = QString()) {
        out.append({QString::fromUtf8(name), bytes, outcome, reason});
    };
    auto same = [&](const QString &s) { return encode(s, encoding); };

    add("plain document", same(text), XmlVariant::Plain);
    add("newlines after the document element", same(text + QStringLiteral("\n\r\n\n")), XmlVariant::Plain);
    add("comment after the document element", same(afterRoot(text, QStringLiteral("\n<!-- конец -->\n"))),
        XmlVariant::Plain);
    add("processing instruction after the document element",
        same(afterRoot(text, QStringLiteral("\n<?конец файла?>\n"))), XmlVariant::Plain);
    {
        // The value written as character references: the same text.
        QString refs;
        for (QChar c : value)
            refs += QStringLiteral("&#x%1;").arg(c.unicode(), 0, 16);
        add("value as character references", same(valueAs(text, refs)), XmlVariant::Plain);
    }
    add("UTF-16 with byte order mark", encode(bom + redeclared(text, QStringLiteral("UTF-16")), "UTF-16LE"),
        XmlVariant::Plain);
    add("UTF-16 big-endian without byte order mark",
        encode(redeclared(text, QStringLiteral("UTF-16BE")), "UTF-16BE"), XmlVariant::Plain);

    add("document type inside the document element", same(dtdInside), XmlVariant::NotPlain, dtd);
    add("document type inside a later element",
        same(laterAs(text, doctypeN + QStringLiteral("&n;"))), XmlVariant::NotPlain, dtd);
    {
        // The document type after the first value, the entity in the later one.
        QString s = laterAs(text, QStringLiteral("&n;"));
        const QString v = QLatin1Char('>') + value + QLatin1Char('<');
        const qsizetype at = s.indexOf(v);
        const qsizetype end = s.indexOf(QLatin1Char('>'), at + v.size()); // end of value's end tag
        s.insert(end + 1, doctypeN);
        add("document type between two values", same(s), XmlVariant::NotPlain, dtd);
    }
    add("document type after the document element", same(afterRoot(text, QLatin1Char('\n') + doctypeN + '\n')),
        XmlVariant::NotPlain, dtd);
    add("bare document type after a comment after the document element",
        same(afterRoot(text, QStringLiteral("\n<!-- x -->\n<!DOCTYPE %1>\n").arg(root))), XmlVariant::NotPlain, dtd);
    add("document type in the prolog after a comment",
        same(valueAs(afterDeclaration(text, QStringLiteral("<!-- x -->") + doctypeN), QStringLiteral("&n;"))),
        XmlVariant::NotPlain, dtd);
    add("parameter entity",
        same(valueAs(afterDeclaration(
                         text, QStringLiteral("<!DOCTYPE %1 [<!ENTITY % p \"<!ENTITY n '4242'>\"> %p;]>").arg(root)),
                     QStringLiteral("&n;"))),
        XmlVariant::NotPlain, dtd);
    add("external entity",
        same(valueAs(afterDeclaration(
                         text, QStringLiteral("<!DOCTYPE %1 [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>").arg(root)),
                     QStringLiteral("&e;"))),
        XmlVariant::NotPlain, dtd);
    add("external document type, undeclared entity",
        same(valueAs(afterDeclaration(text, QStringLiteral("<!DOCTYPE %1 SYSTEM \"http://example.org/x.dtd\">").arg(root)),
                     QStringLiteral("&n;"))),
        XmlVariant::NotPlain, dtd);
    add("entity in an attribute of the document element",
        same(afterDeclaration(text, doctypeN).replace(open, QLatin1Char('<') + root + QStringLiteral(" a=\"&n;\">"))),
        XmlVariant::NotPlain, dtd);
    add("undeclared entity in an attribute",
        same(QString(text).replace(open, QLatin1Char('<') + root + QStringLiteral(" a=\"&n;\">"))),
        XmlVariant::Malformed);
    add("entity expanding to elements",
        same(valueAs(insideRoot(text, QStringLiteral("<!DOCTYPE %1 [<!ENTITY n \"&#60;b>4242&#60;/b>\">]>").arg(root)),
                     QStringLiteral("&n;"))),
        XmlVariant::NotPlain, dtd);
    add("nested entities", same(valueAs(insideRoot(text, QStringLiteral("<!DOCTYPE %1 [<!ENTITY a \"42\"><!ENTITY n "
                                                                        "\"&a;&a;\">]>")
                                                             .arg(root)),
                                        QStringLiteral("&n;"))),
        XmlVariant::NotPlain, dtd);
    add("document type inside, UTF-16 with byte order mark",
        encode(bom + redeclared(dtdInside, QStringLiteral("UTF-16")), "UTF-16LE"), XmlVariant::NotPlain, dtd);
    add("document type inside, UTF-16 without byte order mark",
        encode(redeclared(dtdInside, QStringLiteral("UTF-16LE")), "UTF-16LE"), XmlVariant::NotPlain, dtd);
    add("document type after the root, UTF-16 big-endian",
        encode(bom + redeclared(afterRoot(text, doctypeN), QStringLiteral("UTF-16")), "UTF-16BE"),
        XmlVariant::NotPlain, dtd);
    {
        // In UTF-7 the markup itself can be written as "+ADw-": no byte of the
        // file reads "<!DOCTYPE". (later is plain ASCII, the same in UTF-7.)
        QByteArray s = encode(redeclared(text, QStringLiteral("UTF-7")), "UTF-7");
        Q_ASSERT(s.contains(open.toLatin1()) && s.contains('>' + later.toLatin1() + '<'));
        s.replace(open.toLatin1(), open.toLatin1() + "+ADw-!DOCTYPE " + root.toLatin1() +
                                       " +AFs-+ADw-!ENTITY n +ACI-4242+ACI-+AD4-+AF0-+AD4-");
        s.replace('>' + later.toLatin1() + '<', ">&n;<");
        add("document type hidden in UTF-7", s, XmlVariant::NotPlain, dtd);
    }
    {
        // A reader that takes an element's text with its children's would
        // recurse once per level.
        const int deep = 100'000;
        add("elements nested a hundred thousand deep",
            same(valueAs(text, QStringLiteral("<a>").repeated(deep) + value + QStringLiteral("</a>").repeated(deep))),
            XmlVariant::NotPlain, QStringLiteral("вложены глубже"));
    }
    {
        // Characters no value may hold, put into value; the refusal names its line.
        const QString line = QStringLiteral("строка %1").arg(text.left(text.indexOf(QLatin1Char('>') + value)).count(u'\n') + 1);
        const QString control = QStringLiteral("управляющий символ");
        if (QByteArray(encoding) == "windows-1251") {
            // The one byte the code page leaves undefined: a decoder passes it on as U+0098.
            QByteArray bytes = same(text);
            const QByteArray encodedValue = encode(QLatin1Char('>') + value + QLatin1Char('<'), encoding);
            bytes.replace(encodedValue, encodedValue.left(2) + '\x98' + encodedValue.mid(2));
            add("byte 0x98 in a windows-1251 value", bytes, XmlVariant::NotPlain,
                QStringLiteral("байт 0x98, которого нет в кодировке windows-1251, объявленной в файле (%1)").arg(line));
        } else {
            add("C1 control in a value", same(valueAs(text, value + QChar(0x98))), XmlVariant::NotPlain,
                QStringLiteral("%1 с кодом U+0098 (%2)").arg(control, line));
        }
        add("C1 control as a character reference", same(valueAs(text, value.left(1) + QStringLiteral("&#x85;") + value.mid(1))),
            XmlVariant::NotPlain, QStringLiteral("%1 с кодом U+0085 (%2)").arg(control, line));
        add("C1 control as a character reference in an attribute",
            same(QString(text).replace(open, QLatin1Char('<') + root + QStringLiteral(" a=\"&#155;\">"))),
            XmlVariant::NotPlain, QStringLiteral("%1 с кодом U+009B").arg(control));
        add("C0 control in a value", same(valueAs(text, value + QChar(0x1B))), XmlVariant::Malformed);
        add("C0 control as a character reference", same(valueAs(text, value + QStringLiteral("&#27;"))),
            XmlVariant::Malformed);
        add("delete in a value", same(valueAs(text, value + QStringLiteral("&#127;"))), XmlVariant::NotPlain,
            QStringLiteral("%1 с кодом U+007F (%2)").arg(control, line));
    }
    add("windows-1251 declared, UTF-16 bytes", encode(bom + dtdInside, "UTF-16LE"), XmlVariant::Malformed);
    add("undeclared entity", same(valueAs(text, QStringLiteral("&n;"))), XmlVariant::Malformed);
    add("text after the document element", same(text + QStringLiteral("4242")), XmlVariant::Malformed);
    add("element after the document element", same(afterRoot(text, QStringLiteral("<X>4242</X>"))),
        XmlVariant::Malformed);
    return out;
}

} // namespace qira::test
