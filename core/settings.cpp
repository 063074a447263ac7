#include "core/settings.h"
#include "core/programdir.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

namespace qira {

namespace {

// The file's text. A clerk edits it in Notepad, which saves "Unicode" as UTF-16
// with a byte-order mark and "UTF-8" with one: the mark says how to read it, as
// it does for the platform's own settings files. Without one it is UTF-8.
QString settingsText(const QByteArray &bytes)
{
    QStringDecoder::Encoding encoding = QStringDecoder::Utf8;
    if (const std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(bytes))
        encoding = *marked;
    QStringDecoder decode(encoding, QStringDecoder::Flag::Stateless);
    QString text = decode(bytes);
    if (text.startsWith(QChar(QChar::ByteOrderMark)))
        text.remove(0, 1);
    return text;
}

bool isSection(QStringView line) { return line.startsWith(u'[') && line.endsWith(u']'); }

// The value of key in the text of a settings file, as the platform reads its
// own settings files: keys and sections in any letter case, the first entry of
// a key counts, a line starting with ';' or '#' is a comment, and the value is
// everything after the first '=' with its surrounding blanks and one pair of
// enclosing quotes taken off. Nothing inside it is special: a password may hold
// ',', ';', '\' or quotes as typed. Keys stand in the section "General" or
// before any section.
std::optional<QString> valueIn(const QString &text, const QString &key)
{
    bool inGeneral = true;
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    for (const QString &raw : lines) {
        const QStringView line = QStringView(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (isSection(line)) {
            inGeneral = line.sliced(1, line.size() - 2).trimmed().compare(u"General", Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!inGeneral || eq < 0 || line.first(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0)
            continue;
        QStringView value = line.sliced(eq + 1).trimmed();
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.sliced(1, value.size() - 2);
        return value.toString();
    }
    return std::nullopt;
}

} // namespace

SettingsError::SettingsError(const QString &text) : std::runtime_error(text.toStdString()) {}

QString Settings::filePath() { return programFile(QString::fromLatin1(kFileName)); }

QString Settings::value(const QString &key)
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString value = valueIn(settingsText(file.readAll()), key).value_or(QString());
    // A value goes on to places that end it at a NUL (the archive library takes
    // the password as a C string): the package would be locked with a shorter
    // password than the one the merge reads here, and refuse itself.
    if (value.contains(QChar(0)))
        throw SettingsError(invalidMessage(key));
    return value;
}

QString Settings::missingMessage(const QString &key)
{
    return QStringLiteral("Не задан параметр %1 в файле настроек %2.\r\n"
                          "Укажите его значение и повторите действие.")
        .arg(key, QDir::toNativeSeparators(filePath()));
}

QString Settings::invalidMessage(const QString &key)
{
    return QStringLiteral("Значение параметра %1 в файле настроек %2 содержит нулевой символ (NUL), "
                          "который не может входить в значение.\r\n"
                          "Исправьте значение и повторите действие.")
        .arg(key, QDir::toNativeSeparators(filePath()));
}

} // namespace qira
