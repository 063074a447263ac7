#include "exchange/ziparchive.h"

#include "core/errortext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringEncoder>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>
#include <vector>
#include <zip.h>

namespace qira::exchange {

namespace {

QString shown(const QString &path) { return QDir::toNativeSeparators(path); }

// libzip's reason as a Russian sentence with libzip's own (English) words after it.
QString libzipText(zip_error_t *error)
{
    const QString raw = QString::fromLocal8Bit(zip_error_strerror(error));
    const char *sentence = nullptr;
    switch (zip_error_code_zip(error)) {
    case ZIP_ER_COMPNOTSUPP: sentence = "Файл в архиве сжат методом, который программа не поддерживает"; break;
    case ZIP_ER_ENCRNOTSUPP: sentence = "Файл в архиве зашифрован методом, который программа не поддерживает"; break;
    case ZIP_ER_CRC: sentence = "Контрольная сумма не совпадает: архив повреждён"; break;
    case ZIP_ER_ZLIB: sentence = "Сжатые данные архива повреждены"; break;
    case ZIP_ER_EOF: sentence = "Архив оборван"; break;
    case ZIP_ER_NOZIP: sentence = "Файл не является ZIP-архивом"; break;
    case ZIP_ER_MEMORY: sentence = "Недостаточно памяти"; break;
    case ZIP_ER_WRONGPASSWD: case ZIP_ER_NOPASSWD: sentence = "Неверный пароль архива"; break;
    case ZIP_ER_NOENT: sentence = "Файл не найден"; break;
    default: break;
    }
    if (sentence)
        return withReason(QString(), QString::fromUtf8(sentence), raw);
    // Read, write, open, rename errors carry the system's reason in the text.
    if (zip_error_system_type(error) == ZIP_ET_SYS)
        return systemErrorText(raw);
    return withReason(QString(), QStringLiteral("Ошибка при работе с архивом"), raw);
}

QString libzipText(zip_t *za) { return libzipText(zip_get_error(za)); }

QString openErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = libzipText(&error);
    zip_error_fini(&error);
    return text;
}

QByteArray passwordBytes(const QString &password)
{
    QStringEncoder toAnsi("windows-1251");
    return toAnsi.encode(password);
}

// Latin letters compared without regard to case, everything else exactly: the
// archives come from Windows, where file names behave that way.
bool sameName(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y - u'A' + u'a');
        if (x != y)
            return false;
    }
    return true;
}

QString plainNameError(const QString &entryName)
{
    QString why;
    const QString flat = flatEntryName(entryName, &why);
    if (flat.isEmpty())
        return why;
    if (flat != entryName)
        return QStringLiteral("имя содержит папку");
    return {};
}

// The entry's name as text. libzip turns names without the UTF-8 flag from code
// page 437 into Unicode, where control bytes become pictures (0x01 -> U+263A); such
// a name is returned with its raw bytes so that the name check still sees them.
QString storedName(zip_t *za, zip_uint64_t idx)
{
    const char *raw = zip_get_name(za, idx, ZIP_FL_ENC_RAW);
    if (!raw)
        return {};
    for (const char *p = raw; *p; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        if (b < 0x20 || b == 0x7F)
            return QString::fromLatin1(raw);
    }
    const char *name = zip_get_name(za, idx, ZIP_FL_ENC_GUESS);
    return name ? QString::fromUtf8(name) : QString();
}

// An archive handle that is discarded unless closed on purpose.
class Archive {
public:
    Archive(const QString &path, int flags) : m_path(path)
    {
        int code = 0;
        m_za = zip_open(QFile::encodeName(path).constData(), flags, &code);
        m_openError = code;
    }
    ~Archive()
    {
        if (m_za)
            zip_discard(m_za);
    }
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    zip_t *get() const { return m_za; }
    explicit operator bool() const { return m_za != nullptr; }
    int openError() const { return m_openError; }

    // Writes the archive; false (with the reason in error) when libzip could not.
    bool close(QString *error)
    {
        if (zip_close(m_za) < 0) {
            *error = libzipText(m_za);
            return false;
        }
        m_za = nullptr;
        return true;
    }

private:
    QString m_path;
    zip_t *m_za = nullptr;
    int m_openError = 0;
};

// A fresh, empty file in the folder of target, for libzip to write into.
QString temporaryBeside(const QString &target)
{
    const QFileInfo info(target);
    QTemporaryFile tmp(info.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX.tmp").arg(info.fileName())));
    tmp.setAutoRemove(false);
    if (!tmp.open())
        throw ZipError(QStringLiteral("Не удалось создать временный файл в папке «%1»: %2")
                           .arg(shown(info.absolutePath()), systemErrorText(tmp.errorString())));
    return tmp.fileName();
}

void renameOver(const QString &from, const QString &to)
{
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
                            std::filesystem::path(to.toStdU16String()), ec);
    if (ec) {
        QFile::remove(from);
        throw ZipError(QStringLiteral("Не удалось записать файл «%1»: %2")
                           .arg(shown(to), systemErrorText(QString::fromLocal8Bit(ec.message().c_str()))));
    }
}

// Removes the temporary file unless released.
struct TempGuard {
    QString path;
    ~TempGuard()
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }
};

void addEntry(Archive &archive, const QString &zipPath, const QString &entryName, const EntryParts &parts,
              const QString &password)
{
    zip_t *za = archive.get();
    auto fail = [&](const QString &why) {
        throw ZipError(QStringLiteral("Не удалось записать архив «%1»: %2").arg(shown(zipPath), why));
    };
    // The buffers are read at zip_close(), while the parts are still alive in the
    // caller; the pieces are read one after another, never joined in memory.
    std::vector<zip_buffer_fragment_t> fragments;
    for (const QByteArrayView part : parts)
        if (!part.isEmpty())
            fragments.push_back({reinterpret_cast<zip_uint8_t *>(const_cast<char *>(part.data())),
                                 zip_uint64_t(part.size())});
    zip_source_t *src = fragments.empty()
                            ? zip_source_buffer(za, nullptr, 0, 0)
                            : zip_source_buffer_fragment(za, fragments.data(), fragments.size(), 0);
    if (!src)
        fail(libzipText(za));
    const QByteArray name = entryName.toUtf8();
    const zip_int64_t idx = zip_file_add(za, name.constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS);
    if (idx < 0) {
        zip_source_free(src);
        fail(libzipText(za));
    }
    const auto index = zip_uint64_t(idx);
    // zlib's normal level, as the peers' tools write.
    if (zip_set_file_compression(za, index, ZIP_CM_DEFLATE, 6) < 0)
        fail(libzipText(za));
    if (!password.isEmpty()) {
        const QByteArray pw = passwordBytes(password);
        if (zip_file_set_encryption(za, index, ZIP_EM_TRAD_PKWARE, pw.constData()) < 0)
            fail(libzipText(za));
    }
}

void closeInto(Archive &archive, const QString &tmp, const QString &zipPath)
{
    QString error;
    if (!archive.close(&error))
        throw ZipError(QStringLiteral("Не удалось записать архив «%1»: %2").arg(shown(zipPath), error));
    renameOver(tmp, zipPath);
}

QString tooManyEntriesText(const QString &zipPath)
{
    return QStringLiteral("В архиве «%1» слишком много файлов (больше %2).").arg(shown(zipPath)).arg(kMaxEntries);
}

Archive &openForReading(Archive &archive, const QString &zipPath)
{
    if (!archive) {
        if (!QFileInfo::exists(zipPath))
            throw ZipError(QStringLiteral("Не найден файл «%1».").arg(shown(zipPath)));
        if (archive.openError() == ZIP_ER_NOZIP)
            throw ZipError(QStringLiteral("Файл «%1» не является ZIP-архивом.").arg(shown(zipPath)));
        // libzip says "inconsistent" of a damaged archive and of one with an
        // entry it cannot read (an unknown compression method): that is an
        // archive, just not one this program can read.
        if (archive.openError() == ZIP_ER_INCONS)
            throw ZipError(withReason(QStringLiteral("Архив «%1» не прочитан").arg(shown(zipPath)),
                                      QStringLiteral("Архив повреждён или записан способом, который программа не "
                                                     "поддерживает (например, неизвестным методом сжатия)"),
                                      openErrorText(archive.openError())));
        throw ZipError(QStringLiteral("Не удалось открыть архив «%1»: %2")
                           .arg(shown(zipPath), openErrorText(archive.openError())));
    }
    return archive;
}

// Reads entry idx whole, refusing more than maxSize bytes whatever the archive claims.
QByteArray readIndex(zip_t *za, zip_uint64_t idx, const QString &shownName, const QString &password,
                     qint64 maxSize, const QString &zipPath)
{
    auto fail = [&](const QString &why) {
        throw ZipError(QStringLiteral("Не удалось прочитать «%1» из архива «%2»: %3")
                           .arg(shownName, shown(zipPath), why));
    };
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, idx, 0, &st) < 0)
        fail(libzipText(za));
    if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(maxSize))
        fail(QStringLiteral("файл больше допустимого размера"));

    const QByteArray pw = passwordBytes(password);
    zip_file_t *file = zip_fopen_index_encrypted(za, idx, 0, password.isEmpty() ? nullptr : pw.constData());
    if (!file) {
        const int code = zip_error_code_zip(zip_get_error(za));
        if (code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_NOPASSWD)
            fail(QStringLiteral("неверный пароль"));
        fail(libzipText(za));
    }
    QByteArray out;
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0) {
            const int code = zip_error_code_zip(zip_file_get_error(file));
            const QString why = code == ZIP_ER_CRC ? QStringLiteral("архив повреждён или пароль неверен")
                                                   : libzipText(zip_file_get_error(file));
            zip_fclose(file);
            fail(why);
        }
        if (n == 0)
            break;
        if (out.size() + n > maxSize) {
            zip_fclose(file);
            fail(QStringLiteral("файл больше допустимого размера"));
        }
        out.append(buffer, qsizetype(n));
    }
    zip_fclose(file);
    return out;
}

} // namespace

QString flatEntryName(const QString &name, QString *why)
{
    auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return QString();
    };
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return refuse(QStringLiteral("имя содержит управляющий символ"));
    }
    QString n = name;
    n.replace(u'\\', u'/');
    if (n.startsWith(u'/'))
        return refuse(QStringLiteral("абсолютный путь"));
    if (n.contains(u':'))
        return refuse(QStringLiteral("путь с указанием диска"));
    const QStringList parts = n.split(u'/');
    for (const QString &part : parts) {
        if (part == QLatin1String(".."))
            return refuse(QStringLiteral("путь выходит за пределы папки (\"..\")"));
    }
    const QString flat = parts.last();
    if (flat.isEmpty() || flat == QLatin1String("."))
        return refuse(QStringLiteral("пустое имя файла"));
    return flat;
}

void writeSingleEntry(const QString &zipPath, const QString &entryName, const QByteArray &data,
                      const QString &password)
{
    writeSingleEntryParts(zipPath, entryName, {data}, password);
}

void writeSingleEntryParts(const QString &zipPath, const QString &entryName, const EntryParts &data,
                           const QString &password)
{
    if (const QString why = plainNameError(entryName); !why.isEmpty())
        throw ZipError(QStringLiteral("Недопустимое имя «%1» в архиве: %2").arg(entryName, why));
    TempGuard tmp{temporaryBeside(zipPath)};
    Archive archive(tmp.path, ZIP_CREATE | ZIP_TRUNCATE);
    if (!archive)
        throw ZipError(QStringLiteral("Не удалось создать архив «%1»: %2")
                           .arg(shown(zipPath), openErrorText(archive.openError())));
    addEntry(archive, zipPath, entryName, data, password);
    closeInto(archive, tmp.path, zipPath);
    tmp.path.clear();
}

void putEntry(const QString &zipPath, const QString &entryName, const QByteArray &data,
              const QString &password)
{
    putEntryParts(zipPath, entryName, {data}, password);
}

void putEntryParts(const QString &zipPath, const QString &entryName, const EntryParts &data,
                   const QString &password)
{
    if (!QFileInfo::exists(zipPath)) {
        writeSingleEntryParts(zipPath, entryName, data, password);
        return;
    }
    if (const QString why = plainNameError(entryName); !why.isEmpty())
        throw ZipError(QStringLiteral("Недопустимое имя «%1» в архиве: %2").arg(entryName, why));
    {
        // Refuse a file that is not a ZIP archive before touching anything.
        Archive probe(zipPath, ZIP_RDONLY | ZIP_CHECKCONS);
        openForReading(probe, zipPath);
    }

    // The archive is changed in a copy beside it; libzip copies the untouched
    // entries over as they are stored, so encrypted ones need no password.
    TempGuard tmp{temporaryBeside(zipPath)};
    {
        QFile in(zipPath), out(tmp.path);
        if (!in.open(QIODevice::ReadOnly))
            throw ZipError(QStringLiteral("Не удалось открыть архив «%1»: %2").arg(shown(zipPath), systemErrorText(in.errorString())));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw ZipError(QStringLiteral("Не удалось записать архив «%1»: %2").arg(shown(zipPath), systemErrorText(out.errorString())));
        while (!in.atEnd()) {
            const QByteArray chunk = in.read(1 << 20);
            if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
                throw ZipError(QStringLiteral("Не удалось прочитать архив «%1»: %2").arg(shown(zipPath), systemErrorText(in.errorString())));
            if (out.write(chunk) != chunk.size())
                throw ZipError(QStringLiteral("Не удалось записать архив «%1»: %2").arg(shown(zipPath), systemErrorText(out.errorString())));
        }
        if (!out.flush())
            throw ZipError(QStringLiteral("Не удалось записать архив «%1»: %2").arg(shown(zipPath), systemErrorText(out.errorString())));
    }
    Archive archive(tmp.path, 0);
    openForReading(archive, zipPath);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        if (sameName(storedName(archive.get(), zip_uint64_t(i)), entryName))
            zip_delete(archive.get(), zip_uint64_t(i));
    }
    addEntry(archive, zipPath, entryName, data, password);
    closeInto(archive, tmp.path, zipPath);
    tmp.path.clear();
}

QStringList listEntries(const QString &zipPath)
{
    Archive archive(zipPath, ZIP_RDONLY);
    openForReading(archive, zipPath);
    QStringList names;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count && i < kMaxEntries; ++i) {
        names << storedName(archive.get(), zip_uint64_t(i));
    }
    return names;
}

QByteArray readEntry(const QString &zipPath, const QString &name, const QString &password, qint64 maxSize)
{
    Archive archive(zipPath, ZIP_RDONLY);
    openForReading(archive, zipPath);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    // Looking further would take time without end; saying the file is missing
    // would be untrue.
    if (count > kMaxEntries)
        throw ZipError(tooManyEntriesText(zipPath));
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString flat = flatEntryName(storedName(archive.get(), zip_uint64_t(i)));
        if (!flat.isEmpty() && sameName(flat, name))
            return readIndex(archive.get(), zip_uint64_t(i), name, password, maxSize, zipPath);
    }
    throw ZipError(QStringLiteral("В архиве «%1» нет файла «%2».").arg(shown(zipPath), name));
}

ExtractResult extractAll(const QString &zipPath, const QString &folder, const QString &password,
                         const QString &onlyName, qint64 maxSize)
{
    if (!QFileInfo(folder).isDir())
        throw ZipError(QStringLiteral("Не найдена папка «%1».").arg(shown(folder)));
    Archive archive(zipPath, ZIP_RDONLY);
    openForReading(archive, zipPath);
    ExtractResult result;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count > kMaxEntries)
        throw ZipError(tooManyEntriesText(zipPath));
    const QDir dir(folder);
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString name = storedName(archive.get(), zip_uint64_t(i));
        if (name.endsWith(u'/'))
            continue;   // a folder entry: nothing to write when extracting flat
        QString why;
        const QString flat = flatEntryName(name, &why);
        if (flat.isEmpty()) {
            result.skipped << QStringLiteral("%1: %2").arg(fileText(name), why);
            continue;
        }
        if (!onlyName.isEmpty() && !sameName(flat, onlyName))
            continue;
        try {
            const QByteArray data = readIndex(archive.get(), zip_uint64_t(i), fileText(name), password, maxSize, zipPath);
            writeFileAtomically(dir.filePath(flat), data);
            result.extracted << flat;
        } catch (const ZipError &e) {
            result.skipped << QStringLiteral("%1: %2").arg(fileText(name), e.text());
        }
    }
    return result;
}

void extractEntry(const QString &zipPath, const QString &name, const QString &target, const QString &password,
                  qint64 maxSize)
{
    writeFileAtomically(target, readEntry(zipPath, name, password, maxSize));
}

void writeFileAtomically(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw ZipError(QStringLiteral("Не удалось записать файл «%1»: %2").arg(shown(path), systemErrorText(file.errorString())));
}

} // namespace qira::exchange
