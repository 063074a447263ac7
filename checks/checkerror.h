#pragma once
#include <QString>
#include <stdexcept>

namespace qira::checks {

// A failure that ends a check call: a cell without a value, a catalogue that does
// not parse, a bad organisation code. text() is meant for the user.
class CheckError : public std::runtime_error {
public:
    explicit CheckError(const QString &text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

} // namespace qira::checks
