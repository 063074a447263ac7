#include "core/errortext.h"

#include <QCoreApplication>
#include <QXmlStreamReader>

#include <cerrno>
#include <cstring>

namespace qira {

namespace {

// The characters that set the direction of the text around them: marks,
// embeddings, overrides and isolates. From a file they could turn the
// program's own words around them backwards on screen.
bool isDirectionalControl(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The characters that end a paragraph, and with it every isolate.
bool endsParagraph(char32_t c)
{
    return c == u'\n' || c == u'\r' || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2029;
}

bool isRightToLeft(char32_t c)
{
    switch (QChar::direction(c)) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
        return true;
    default:
        return false;
    }
}

} // namespace

QString fileText(const QString &text)
{
    // Directional controls are shown as their codes: the clerk sees that the
    // file holds them, and they act on nothing. Text written right to left
    // (a Hebrew or Arabic name) is put between directional isolates, line by
    // line, so that it is laid out on its own and the words around it keep
    // their order.
    QString shown;
    bool rightToLeft = false;
    bool cut = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        char32_t c = text.at(i).unicode();
        qsizetype width = 1;
        // Never split a surrogate pair: half a character would show as garbage.
        if (QChar::isHighSurrogate(c) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        const bool control = isDirectionalControl(c);
        const QString piece =
            control ? QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper() : text.mid(i, width);
        if (shown.size() + piece.size() > kFileTextMax) {
            cut = true;
            break;
        }
        shown += piece;
        rightToLeft = rightToLeft || (!control && isRightToLeft(c));
        i += width;
    }
    if (rightToLeft) {
        QString isolated;
        isolated.reserve(shown.size() + 8);
        isolated += QChar(0x2068);
        for (const QChar ch : std::as_const(shown)) {
            if (endsParagraph(ch.unicode())) {
                isolated += QChar(0x2069);
                isolated += ch;
                isolated += QChar(0x2068);
            } else {
                isolated += ch;
            }
        }
        isolated += QChar(0x2069);
        shown = isolated;
    }
    if (cut)
        shown += QChar(0x2026);
    return shown;
}

QString withReason(const QString &message, const QString &reason, const QString &detail)
{
    QString out = message.isEmpty() ? reason : message + QStringLiteral(" - ") + reason;
    if (!detail.isEmpty())
        out += QStringLiteral(" (") + detail + u')';
    return out;
}

namespace {

struct KnownError {
    int code;
    const char *qtText; // Qt's own wording of it, where Qt has one (translated with the context "QIODevice")
    const char *sentence;
};

const KnownError kKnown[] = {
    {EACCES, "Permission denied", "Нет прав доступа к файлу или папке"},
    {EPERM, nullptr, "Операция не разрешена системой"},
    {ENOSPC, "No space left on device", "На диске нет свободного места"},
#ifdef EDQUOT
    {EDQUOT, nullptr, "Исчерпана дисковая квота пользователя"},
#endif
    {EIO, nullptr, "Ошибка чтения или записи на диске"},
    {EROFS, nullptr, "Диск или папка доступны только для чтения"},
    {ENOENT, "No such file or directory", "Файл или папка не найдены"},
    {ENOTDIR, nullptr, "Часть пути не является папкой"},
    {EISDIR, nullptr, "На месте файла находится папка"},
    {EEXIST, nullptr, "Файл уже существует"},
    {EBUSY, nullptr, "Файл занят другой программой"},
#ifdef ETXTBSY
    {ETXTBSY, nullptr, "Файл занят другой программой"},
#endif
    {EMFILE, "Too many open files", "Открыто слишком много файлов"},
    {ENAMETOOLONG, nullptr, "Слишком длинное имя файла"},
    {EFBIG, nullptr, "Файл слишком велик"},
};

bool mentions(const QString &systemText, const QString &known)
{
    return !known.isEmpty() && systemText.contains(known, Qt::CaseInsensitive);
}

} // namespace

QString systemErrorText(const QString &systemText)
{
    for (const KnownError &k : kKnown) {
        // The same failure reaches us worded by the C library, by Qt, or by Qt in
        // the user's language.
        const bool known = mentions(systemText, QString::fromLocal8Bit(std::strerror(k.code))) ||
                           (k.qtText && (mentions(systemText, QLatin1String(k.qtText)) ||
                                         mentions(systemText, QCoreApplication::translate("QIODevice", k.qtText))));
        if (known)
            return withReason(QString(), QString::fromUtf8(k.sentence), systemText);
    }
    return withReason(QString(), QStringLiteral("Система сообщила об ошибке"),
                      systemText.isEmpty() ? QStringLiteral("Unknown error") : systemText);
}

QString xmlErrorText(const QXmlStreamReader &xml)
{
    QString sentence;
    switch (xml.error()) {
    case QXmlStreamReader::PrematureEndOfDocumentError:
        sentence = QStringLiteral("Файл оборван: документ XML не закончен");
        break;
    case QXmlStreamReader::NotWellFormedError:
        sentence = QStringLiteral("Файл не является правильным документом XML");
        break;
    case QXmlStreamReader::UnexpectedElementError:
        sentence = QStringLiteral("В документе XML неожиданный элемент");
        break;
    case QXmlStreamReader::CustomError:
    case QXmlStreamReader::NoError:
        sentence = QStringLiteral("Документ XML не прочитан");
        break;
    }
    sentence += QStringLiteral(", строка %1, позиция %2").arg(xml.lineNumber()).arg(xml.columnNumber());
    // The parser may quote the document (an element or entity name): cut like
    // any text from a file.
    return withReason(QString(), sentence, fileText(xml.errorString()));
}

bool readDocumentElement(QXmlStreamReader &xml)
{
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            return true;
        case QXmlStreamReader::DTD:
            // A document type may declare entities, internal ones that change
            // the values read and external ones that the parser silently drops;
            // none of the program's documents has one.
            return false;
        case QXmlStreamReader::Invalid:
            return false;
        default:
            break;
        }
    }
    return false;
}

QString doctypeText()
{
    return QStringLiteral("В файле есть объявление типа документа (DOCTYPE) или сущностей, а файлы обмена данными их "
                          "не содержат");
}

} // namespace qira
