#pragma once
// What the printed form and the check protocol share of their documents: how a
// document is set up to be laid out on the sheets, and the text of a paragraph
// or a table cell as the text export prints it.

#include <QString>

class QTextDocument;
class QTextTableCell;

namespace qira::reports {

// The printed type, words never broken inside, no undo, laid out for 96 per inch
// whatever the screen.
void prepareForSheets(QTextDocument &doc);

// Text as printed: line breaks and fixed blanks become blanks, the ends trimmed.
QString printedText(QString text);

// A cell's paragraphs as printed, joined by blanks; tables inside are skipped.
QString cellText(const QTextTableCell &cell);

} // namespace qira::reports
