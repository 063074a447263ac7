#include "core/errortext.h"

#include <QCoreApplication>
#include <QFileDevice>
#include <QFileInfo>
#include <QStorageInfo>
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

namespace {

// Whether the file system holding path (a file, or a folder) has no space left.
bool diskFullAt(const QString &path)
{
    const QFileInfo info(path);
    const QStorageInfo storage(info.isDir() ? info.absoluteFilePath() : info.absolutePath());
    return storage.isValid() && storage.isReady() && storage.bytesAvailable() == 0;
}

QString fullDiskText() { return systemErrorText(QString::fromLocal8Bit(std::strerror(ENOSPC))); }

// A reason that says nothing (none at all, "Unknown error", or the library's
// "Input/output error" for a copy cut short).
bool saysNothing(const QString &text)
{
    return text.isEmpty() || text == QLatin1String("Unknown error") ||
           text == QCoreApplication::translate("QIODevice", "Unknown error") ||
           text == QString::fromLocal8Bit(std::strerror(EIO));
}

} // namespace

QString systemErrorText(const QIODevice &device)
{
    const QString text = device.errorString();
    if (const auto *file = qobject_cast<const QFileDevice *>(&device))
        if (saysNothing(text) && !file->fileName().isEmpty() && diskFullAt(file->fileName()))
            return fullDiskText();
    return systemErrorText(text);
}

QString systemErrorText(const std::error_code &error, const QString &path)
{
    const QString text = QString::fromLocal8Bit(error.message().c_str());
    if (saysNothing(text) && !path.isEmpty() && diskFullAt(path))
        return fullDiskText();
    return systemErrorText(text);
}

QString systemSentence(int code)
{
    for (const KnownError &k : kKnown)
        if (k.code == code)
            return QString::fromUtf8(k.sentence);
    return {};
}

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

namespace {

QString xmlSentence(const QXmlStreamReader &xml)
{
    switch (xml.error()) {
    case QXmlStreamReader::PrematureEndOfDocumentError:
        return QStringLiteral("Файл оборван: документ XML не закончен");
    case QXmlStreamReader::NotWellFormedError:
        return QStringLiteral("Файл не является правильным документом XML");
    case QXmlStreamReader::UnexpectedElementError:
        return QStringLiteral("В документе XML неожиданный элемент");
    case QXmlStreamReader::CustomError:
    case QXmlStreamReader::NoError:
        break;
    }
    return QStringLiteral("Документ XML не прочитан");
}

QString xmlErrorAt(const QXmlStreamReader &xml, qint64 line, qint64 column)
{
    // The parser may quote the document (an element or entity name): cut like
    // any text from a file.
    return withReason(QString(), xmlSentence(xml) + QStringLiteral(", строка %1, позиция %2").arg(line).arg(column),
                      fileText(xml.errorString()));
}

bool isUtf8(const QString &encoding)
{
    return encoding.isEmpty() || encoding.compare(u"UTF-8", Qt::CaseInsensitive) == 0 ||
           encoding.compare(u"UTF8", Qt::CaseInsensitive) == 0;
}

// The offset of the first byte of text that does not begin a well-formed UTF-8
// sequence (overlong forms, surrogates and code points past U+10FFFF included),
// or -1.
qsizetype firstBadUtf8(QByteArrayView text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        int extra;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            if (b == 0xE0)
                lo = 0xA0;
            else if (b == 0xED)
                hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            if (b == 0xF0)
                lo = 0x90;
            else if (b == 0xF4)
                hi = 0x8F;
        } else {
            return i;
        }
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= n)
                return i;
            const unsigned char c = p[i + k];
            if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF))
                return i;
        }
        i += extra + 1;
    }
    return -1;
}

} // namespace

QString xmlErrorText(const QXmlStreamReader &xml) { return xmlErrorAt(xml, xml.lineNumber(), xml.columnNumber()); }

QString xmlErrorText(const QXmlStreamReader &xml, QByteArrayView document)
{
    // The parser decodes ahead of where it parses, and an undecodable byte
    // stops it where its decoding stood, often on the first line: the place
    // is that of the byte itself.
    static const char kEncodingError[] = "Encountered incorrectly encoded content.";
    const bool encodingError =
        xml.error() == QXmlStreamReader::NotWellFormedError &&
        (xml.errorString() == QLatin1String(kEncodingError) ||
         xml.errorString() == QCoreApplication::translate("QXmlStream", kEncodingError));
    if (encodingError && isUtf8(xml.documentEncoding().toString())) {
        QByteArrayView body = document;
        if (body.startsWith("\xEF\xBB\xBF"))
            body = body.sliced(3);
        const qsizetype bad = firstBadUtf8(body);
        if (bad >= 0) {
            const QByteArrayView before = body.first(bad);
            const qsizetype lineStart = before.lastIndexOf('\n') + 1;
            const qint64 line = before.count('\n') + 1;
            const qint64 column = QString::fromUtf8(before.sliced(lineStart)).size() + 1;
            const QString byte =
                QStringLiteral("%1").arg(uint(static_cast<unsigned char>(body[bad])), 2, 16, QLatin1Char('0')).toUpper();
            return withReason(QString(),
                              QStringLiteral("В файле байт 0x%1, которого нет в кодировке UTF-8 документа, "
                                             "строка %2, позиция %3")
                                  .arg(byte)
                                  .arg(line)
                                  .arg(column),
                              fileText(xml.errorString()));
        }
    }
    return xmlErrorText(xml);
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
