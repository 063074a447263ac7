#include "core/plainxml.h"
#include "core/errortext.h"

#include <QBuffer>
#include <QXmlStreamReader>
#include <algorithm>

namespace qira {

namespace {

// windows-1251 under any of the names a document declares it with.
bool isCp1251(QStringView encoding)
{
    QString name = encoding.toString().toLower();
    name.remove(u'-');
    name.remove(u'_');
    return name == QLatin1String("windows1251") || name == QLatin1String("cp1251");
}

// The first byte that windows-1251 leaves undefined (0x98). A decoder passes it
// on as the control U+0098, which would be stored and shown as nothing at all.
QString undefinedByteFault(const QByteArray &document)
{
    const qsizetype at = document.indexOf('\x98');
    if (at < 0)
        return QString();
    return QStringLiteral("В файле есть байт 0x98, которого нет в кодировке windows-1251, объявленной в файле "
                          "(строка %1)")
        .arg(std::count(document.cbegin(), document.cbegin() + at, '\n') + 1);
}

// The first control character in a text of the document (a field's value or
// an attribute's): only tab and the line ends may stand there. Any other
// shows as nothing, or as a box, and changes what the next reader reads.
QString controlFault(QStringView text, qint64 lineAtEnd)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\t' || c == u'\n' || c == u'\r' || QChar::category(c) != QChar::Other_Control)
            continue;
        // The reader counts the line where the text ends.
        const qint64 line = lineAtEnd - text.sliced(i).count(u'\n');
        return QStringLiteral("В файле есть управляющий символ с кодом U+%1 (строка %2), а в названиях и значениях "
                              "файлов обмена данными его не бывает: на экране он не виден")
            .arg(QStringLiteral("%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper())
            .arg(line);
    }
    return QString();
}

} // namespace

QString plainXmlFault(const QByteArray &document)
{
    // The same reader over the same bytes as the reader that takes the values:
    // whatever encoding it settles on (a byte order mark, UTF-16 without one, a
    // declared code page), both see the same tokens. Through a device it decodes
    // a piece at a time; given the bytes whole it would hold all of them decoded
    // at once, twice their size.
    QByteArray bytes = document; // shared, never copied: the buffer only reads
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    QXmlStreamReader xml(&device);
    int depth = 0;
    bool rootClosed = false;
    auto at = [&xml] { return QStringLiteral(" (строка %1)").arg(xml.lineNumber()); };
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        switch (token) {
        case QXmlStreamReader::DTD:
            return doctypeText() + at();
        case QXmlStreamReader::EntityReference:
            // Only a reference the reader could not resolve comes as a token of
            // its own; a declared one is already expanded text. Both need a
            // document type, refused above; kept for a reader that changes.
            return QStringLiteral("В файле есть ссылка на сущность &%1;, а в файлах обмена данными бывают только "
                                  "ссылки на символы и сущности &lt; &gt; &amp; &apos; &quot;")
                       .arg(fileText(xml.name().toString())) +
                   at();
        case QXmlStreamReader::StartDocument:
            if (isCp1251(xml.documentEncoding()))
                if (const QString fault = undefinedByteFault(document); !fault.isEmpty())
                    return fault;
            break;
        case QXmlStreamReader::StartElement:
            for (const QXmlStreamAttribute &a : xml.attributes())
                if (const QString fault = controlFault(a.value(), xml.lineNumber()); !fault.isEmpty())
                    return fault;
            if (rootClosed)
                return QStringLiteral("После конца документа XML в файле есть ещё элемент <%1>")
                           .arg(fileText(xml.name().toString())) +
                       at();
            // The program's documents nest six deep; a reader that takes an
            // element's text with its children's recurses once per level, and a
            // file of a few hundred kilobytes nested a hundred thousand deep would
            // overflow its stack.
            if (++depth > kPlainXmlMaxDepth)
                return QStringLiteral("В файле элементы вложены глубже %1 уровней, а в файлах обмена данными "
                                      "вложенность намного меньше")
                           .arg(kPlainXmlMaxDepth) +
                       at();
            break;
        case QXmlStreamReader::EndElement:
            if (--depth == 0)
                rootClosed = true;
            break;
        case QXmlStreamReader::Characters:
            if (rootClosed && !xml.isWhitespace())
                return QStringLiteral("После конца документа XML в файле есть ещё текст") + at();
            if (const QString fault = controlFault(xml.text(), xml.lineNumber()); !fault.isEmpty())
                return fault;
            break;
        case QXmlStreamReader::Invalid:
            return QString(); // the reader reports the parser's error itself
        case QXmlStreamReader::NoToken:
        case QXmlStreamReader::EndDocument:
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            break;
        }
        // A declaration reaches the reader only with a document type; should it
        // ever come another way, it is refused all the same.
        if (!xml.entityDeclarations().isEmpty() || !xml.notationDeclarations().isEmpty() ||
            !xml.dtdName().isEmpty())
            return doctypeText() + at();
    }
    return QString();
}

} // namespace qira
