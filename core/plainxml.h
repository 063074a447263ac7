#pragma once
// The XML documents the program reads from outside (branch packages, the
// organisation list, the update information) are plain: no document type, no
// entity but the five predefined ones, nothing after the document element but
// whitespace, comments and processing instructions, no deeper nesting than
// kPlainXmlMaxDepth, no control character but tab and the line ends in any
// text or attribute value, and, declared windows-1251, no byte that code page
// leaves undefined.
//
// The stream reader takes a <!DOCTYPE …> wherever it stands, inside or after
// the document element too, and from there on expands the entities it declares
// into element text and attribute values. Each reader therefore runs this check
// over the whole document first and reads values only from a document that
// passed: every entity must be declared before it is used, so a document type
// anywhere is refused before anything it declares could reach a value.

#include <QString>

class QByteArray;

namespace qira {

// Deepest nesting of elements a plain document may have (the program's own
// documents have six levels).
inline constexpr int kPlainXmlMaxDepth = 100;

// Why document is not a plain XML document: a Russian sentence with the line,
// any text taken from the document cut (fileText). Empty for a plain document,
// and for one that is not well-formed before any such fault: the reader then
// meets the same parser error at the same place and reports it as its own.
QString plainXmlFault(const QByteArray &document);

} // namespace qira
