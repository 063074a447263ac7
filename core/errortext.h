#pragma once
// How a refusal tells the clerk what went wrong when the cause lies outside the
// program: a system call, the XML parser, a file from somewhere else.
//
// The program's own message comes first, unchanged; then " - ", a Russian
// sentence that says what is wrong, and the system's or parser's own text in
// brackets after it (that text is often English, and is kept for whoever has to
// look further). Text taken from a file is cut, so that a hostile package cannot
// put megabytes into a message box.

#include <QByteArrayView>
#include <QString>

#include <system_error>

class QIODevice;
class QXmlStreamReader;

namespace qira {

// Longest piece of a file's own text a message shows.
inline constexpr int kFileTextMax = 200;

// Text taken from a file (package, archive entry name, XML value) as a message
// shows it: at most kFileTextMax characters, then "…" when it was longer. Its
// directional controls (U+202E and the like) are shown as codes ("<U+202E>"),
// and text with right-to-left letters stands between directional isolates
// (U+2068 … U+2069, each line apart), so the message's own words around it
// keep their order on screen.
QString fileText(const QString &text);

// message + " - " + reason; with detail: + " (" + detail + ")". An empty
// message gives the reason (and detail) alone.
QString withReason(const QString &message, const QString &reason, const QString &detail = QString());

// A Russian sentence for the text of a failed system call ("Permission denied",
// "No space left on device", ...), followed by that text in brackets. Texts it
// does not know get a general sentence.
QString systemErrorText(const QString &systemText);

// The same for the failure of device (a file's open, read or write). A write
// cut short leaves the system's error unset, which Qt calls "Unknown error":
// when the disk of the file has no space left, that is said as the reason.
QString systemErrorText(const QIODevice &device);
// The same for a failed file system call of the C++ library on path (the
// library calls a copy cut short by a full disk an "Input/output error").
QString systemErrorText(const std::error_code &error, const QString &path);

// The Russian sentence systemErrorText() gives for the system's error code
// (errno); empty for a code it does not know.
QString systemSentence(int code);

// The XML parser's error as a Russian sentence with the place and the parser's
// own text: "Файл оборван до конца документа XML (строка 3, позиция 7:
// Premature end of document.)". Only for a reader with hasError().
QString xmlErrorText(const QXmlStreamReader &xml);
// The same for a reader of document: a byte that is not in the document's
// encoding is placed at its own line and column (the parser, which decodes
// ahead, tells where its decoding stood).
QString xmlErrorText(const QXmlStreamReader &xml, QByteArrayView document);

// Moves xml to the start of its document element. The documents the program
// reads (packages, organisation lists, update information) have no document
// type: a DTD, and with it any entity declaration, makes this return false with
// xml.tokenType() == QXmlStreamReader::DTD. False too at a parse error or when
// there is no element at all.
bool readDocumentElement(QXmlStreamReader &xml);

// What is wrong with a document that has a document type declaration.
QString doctypeText();

} // namespace qira
