#pragma once
// Tests of the registration codes of an organisation, as the package pre-checks
// apply them. None of them throws: every text is either well formed or not.
// Digits are the ASCII digits '0'..'9' only; other Unicode digits are not digits here.
#include <QString>

namespace qira::exchange {

// A 10-digit taxpayer number of an organisation with its check digit right.
bool isValidInn(const QString &s);
// Exactly 9 characters, whatever they are.
bool isValidKpp(const QString &s);
// A 13-digit state registration number with its check digit right.
bool isValidOgrn(const QString &s);

} // namespace qira::exchange
