#pragma once
// What a typed cell text becomes, and which keys reach a cell.
//
// Every grid of data entry, built or designed, sends the text a clerk typed
// through the one rule here before anything reaches T_DATA, so a value is
// stored the same way whichever page it was typed on. Pure functions: no
// database, no widgets.

#include <QChar>
#include <QString>
#include <optional>

namespace qira::entry {

// Message when a typed text is longer than the field allows.
QString tooLongText();   // "Значение превышает предельно допустимое."
// Message when a typed text is no number.
QString badNumberText(); // "Неверный формат или значение вне допустимого диапазона"

// Decimals of a display or edit format of the description ("0" -> 0,
// "0.0" -> 1, "0.00" -> 2); an empty format gives -1: the value is shown and
// stored as it is, unrounded.
int decimalsOfFormat(const QString &format);

// A value written with the given decimals (',' separator, halves away from
// zero); decimals -1 writes it in the general form, up to 15 significant
// digits ("1234,5", "0,1").
QString formatValue(double value, int decimals);

// Reads a typed number: blanks around it ignored, an optional sign, digits with
// at most one ',' as the decimal separator, an optional exponent (E or e and an
// integer). Anything else, including a point, blanks alone or a number beyond
// the range of a double, gives nothing.
std::optional<double> parseTyped(const QString &text);

// The outcome of typing text into a cell.
struct TypedValue {
    enum Status {
        Stored,   // value holds what is to be stored
        TooLong,  // refused: tooLongText(); the cell keeps what it had
        NotNumber // refused: badNumberText(); the cell gets its stored value back
    };
    Status status = Stored;
    double value = 0;
    // The message to show for a refusal, empty when stored.
    QString message() const;
};

// The typing rule: an empty text stores 0; a text longer than 10 characters (8
// for an integer field) is refused; a text with ',' is rounded to the edit
// format's decimals (editDecimals; -1 stores it unrounded); a text without ','
// is stored as read ("1E3" stores 1000).
TypedValue applyTypingRule(const QString &text, int editDecimals, bool integerField = false);

// The key filter a grid puts in front of its cells.
enum class KeyFilter {
    None,          // every grid of a speciality section: every key reaches the cell, a '-' too
    SignsToBlank,  // the built sections' grids: '+' and '-' become a blank
    SectionOneCodes // the grid of section 1: as SignsToBlank, then only backspace,
                    // blank, '0', '1' and '2' pass
};

// The character that reaches the cell for key, or a null QChar when the key is
// dropped. Backspace is '\b'.
QChar filterKey(KeyFilter filter, QChar key);

} // namespace qira::entry
