#include "core/plainxml.h"
#include "core/errortext.h"

#include <QBuffer>
#include <QXmlStreamReader>

namespace qira {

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
        case QXmlStreamReader::StartElement:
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
            break;
        case QXmlStreamReader::Invalid:
            return QString(); // the reader reports the parser's error itself
        case QXmlStreamReader::NoToken:
        case QXmlStreamReader::StartDocument:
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
