#include "exchange/ziparchive.h"
#include "core/leftovers.h"

#include "core/errortext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringEncoder>
#include <QTemporaryFile>
#include <QRegularExpression>

#include <QDateTime>
#include <QRandomGenerator>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>
#include <zip.h>
#include <zlib.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/types.h>
#endif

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
    // libzip opens only a plain file: a folder, a device or a pipe in its
    // place is "not supported".
    case ZIP_ER_OPNOTSUPP: sentence = "На месте архива находится папка или другой объект, а не файл"; break;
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
    // A run killed while writing an archive here left its temporary file (and
    // libzip's own one, named after it); they go first, unless still open.
    removeScratchLeftovers(info.absolutePath());
    QTemporaryFile tmp(info.absoluteDir().filePath(scratchTemplate(QStringLiteral("zip"), QStringLiteral(".tmp"))));
    tmp.setAutoRemove(false);
    if (!tmp.open())
        throw ZipError(QStringLiteral("Не удалось создать временный файл в папке «%1»: %2")
                           .arg(shown(info.absolutePath()), systemErrorText(tmp)));
    return tmp.fileName();
}

#ifdef Q_OS_UNIX
// The process's file creation mask. Linux tells it without changing it; elsewhere
// it is read by setting it and putting it back, under a lock.
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask);
            }
        }
    }
    static std::mutex lock;
    const std::lock_guard<std::mutex> hold(lock);
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}
#endif

// The temporary file a target is written in is private to the user; what is
// renamed over the target takes the target's own mode, or for a new file the
// usual mode under the user's umask, as any program's new file would.
void giveTargetMode(const QString &tmp, const QString &target)
{
#ifdef Q_OS_UNIX
    const QByteArray targetName = QFile::encodeName(target);
    struct stat st {};
    const mode_t mode = ::stat(targetName.constData(), &st) == 0 ? (st.st_mode & 07777)
                                                                  : (0666 & ~currentUmask());
    ::chmod(QFile::encodeName(tmp).constData(), mode);
#else
    Q_UNUSED(tmp);
    Q_UNUSED(target);
#endif
}

void renameOver(const QString &from, const QString &to)
{
    giveTargetMode(from, to);
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
                            std::filesystem::path(to.toStdU16String()), ec);
    if (ec) {
        QFile::remove(from);
        throw ZipError(QStringLiteral("Не удалось записать файл «%1»: %2")
                           .arg(shown(to), systemErrorText(ec, to)));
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

// What stands at path when it is there but is not a plain file (a folder, a
// device, a pipe), as the clerk reads it; empty otherwise.
QString notAFileText(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isFile())
        return {};
    return info.isDir() ? QStringLiteral("на месте файла архива находится папка с тем же именем")
                        : QStringLiteral("на месте файла архива находится не файл, а устройство или канал");
}

// A target name taken by something other than a file is refused before
// anything is written, in words a clerk can act on.
void refuseNonFileTarget(const QString &zipPath)
{
    if (const QString why = notAFileText(zipPath); !why.isEmpty())
        throw ZipError(QStringLiteral("Не удалось записать архив «%1»: %2").arg(shown(zipPath), why));
}

Archive &openForReading(Archive &archive, const QString &zipPath)
{
    if (!archive) {
        if (!QFileInfo::exists(zipPath))
            throw ZipError(QStringLiteral("Не найден файл «%1».").arg(shown(zipPath)));
        if (const QString why = notAFileText(zipPath); !why.isEmpty())
            throw ZipError(QStringLiteral("Не удалось открыть архив «%1»: %2").arg(shown(zipPath), why));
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

// Reads entry idx, handing each piece to sink as it is decompressed, refusing
// more than maxSize bytes whatever the archive claims.
void readIndexPieces(zip_t *za, zip_uint64_t idx, const QString &shownName, const QString &password,
                     qint64 maxSize, const QString &zipPath, const std::function<void(const char *, qint64)> &sink)
{
    auto fail = [&](const QString &why) {
        throw ZipError(QStringLiteral("Не удалось прочитать «%1» из архива «%2»: %3")
                           .arg(shownName, shown(zipPath), why));
    };
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, idx, 0, &st) < 0)
        fail(libzipText(za));
    const QString tooLarge = QStringLiteral("файл больше допустимого размера (%1 МБ)").arg(maxSize >> 20);
    if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(maxSize))
        fail(tooLarge);

    const QByteArray pw = passwordBytes(password);
    zip_file_t *file = zip_fopen_index_encrypted(za, idx, 0, password.isEmpty() ? nullptr : pw.constData());
    if (!file) {
        const int code = zip_error_code_zip(zip_get_error(za));
        if (code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_NOPASSWD)
            fail(QStringLiteral("неверный пароль"));
        fail(libzipText(za));
    }
    qint64 total = 0;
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
        if (total + n > maxSize) {
            zip_fclose(file);
            fail(tooLarge);
        }
        total += n;
        try {
            sink(buffer, qint64(n));
        } catch (...) {
            zip_fclose(file);
            throw;
        }
    }
    zip_fclose(file);
}

// Reads entry idx whole, refusing more than maxSize bytes whatever the archive claims.
QByteArray readIndex(zip_t *za, zip_uint64_t idx, const QString &shownName, const QString &password,
                     qint64 maxSize, const QString &zipPath)
{
    QByteArray out;
    readIndexPieces(za, idx, shownName, password, maxSize, zipPath,
                    [&](const char *data, qint64 n) { out.append(data, qsizetype(n)); });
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
    refuseNonFileTarget(zipPath);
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

namespace {

// Copies the ZIP archive at zipPath byte for byte to copyPath, refusing a file
// that is not a ZIP archive before anything is written.
void copyArchive(const QString &zipPath, const QString &copyPath)
{
    {
        Archive probe(zipPath, ZIP_RDONLY | ZIP_CHECKCONS);
        openForReading(probe, zipPath);
    }
    QFile in(zipPath), out(copyPath);
    if (!in.open(QIODevice::ReadOnly))
        throw ZipError(QStringLiteral("Не удалось открыть архив «%1»: %2").arg(shown(zipPath), systemErrorText(in)));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw ZipError(QStringLiteral("Не удалось записать архив «%1»: %2").arg(shown(zipPath), systemErrorText(out)));
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            throw ZipError(QStringLiteral("Не удалось прочитать архив «%1»: %2").arg(shown(zipPath), systemErrorText(in)));
        if (out.write(chunk) != chunk.size())
            throw ZipError(QStringLiteral("Не удалось записать архив «%1»: %2").arg(shown(zipPath), systemErrorText(out)));
    }
    if (!out.flush())
        throw ZipError(QStringLiteral("Не удалось записать архив «%1»: %2").arg(shown(zipPath), systemErrorText(out)));
}

// Marks every entry named entryName as deleted; returns how many entries stay.
zip_int64_t removeEntry(Archive &archive, const QString &entryName)
{
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    zip_int64_t kept = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        if (sameName(storedName(archive.get(), zip_uint64_t(i)), entryName))
            zip_delete(archive.get(), zip_uint64_t(i));
        else
            ++kept;
    }
    return kept;
}

} // namespace

void putEntryParts(const QString &zipPath, const QString &entryName, const EntryParts &data,
                   const QString &password)
{
    if (!QFileInfo::exists(zipPath)) {
        writeSingleEntryParts(zipPath, entryName, data, password);
        return;
    }
    if (const QString why = plainNameError(entryName); !why.isEmpty())
        throw ZipError(QStringLiteral("Недопустимое имя «%1» в архиве: %2").arg(entryName, why));
    refuseNonFileTarget(zipPath);
    // The archive is changed in a copy beside it; libzip copies the untouched
    // entries over as they are stored, so encrypted ones need no password.
    TempGuard tmp{temporaryBeside(zipPath)};
    copyArchive(zipPath, tmp.path);
    Archive archive(tmp.path, 0);
    openForReading(archive, zipPath);
    removeEntry(archive, entryName);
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

namespace {

// The index of the entry whose flattened name is `name`.
zip_uint64_t entryIndex(zip_t *za, const QString &zipPath, const QString &name)
{
    const zip_int64_t count = zip_get_num_entries(za, 0);
    // Looking further would take time without end; saying the file is missing
    // would be untrue.
    if (count > kMaxEntries)
        throw ZipError(tooManyEntriesText(zipPath));
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString flat = flatEntryName(storedName(za, zip_uint64_t(i)));
        if (!flat.isEmpty() && sameName(flat, name))
            return zip_uint64_t(i);
    }
    throw ZipError(QStringLiteral("В архиве «%1» нет файла «%2».").arg(shown(zipPath), name));
}

} // namespace

void readEntryInto(const QString &zipPath, const QString &name, QIODevice &out, const QString &password,
                   qint64 maxSize)
{
    Archive archive(zipPath, ZIP_RDONLY);
    openForReading(archive, zipPath);
    readIndexPieces(archive.get(), entryIndex(archive.get(), zipPath, name), name, password, maxSize, zipPath,
                    [&](const char *data, qint64 n) {
                        if (out.write(data, n) != n)
                            throw ZipError(QStringLiteral("Не удалось записать «%1» из архива «%2»: %3")
                                               .arg(name, shown(zipPath), systemErrorText(out)));
                    });
}

QByteArray readEntry(const QString &zipPath, const QString &name, const QString &password, qint64 maxSize)
{
    Archive archive(zipPath, ZIP_RDONLY);
    openForReading(archive, zipPath);
    return readIndex(archive.get(), entryIndex(archive.get(), zipPath, name), name, password, maxSize, zipPath);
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
        throw ZipError(QStringLiteral("Не удалось записать файл «%1»: %2").arg(shown(path), systemErrorText(file)));
}

// ---- Entries written as they are produced ----
//
// libzip reads an entry's data at zip_close() from a source whose size it must
// know, and with the traditional encryption it always writes a data descriptor
// (its password check byte comes from the entry's time). The package entry is
// produced while it is written, so it is written here: local header with the
// CRC-32 and sizes (the compressed size set once the data is out), the data
// deflated at zlib's normal level and encrypted with the password check byte
// taken from the CRC-32, as an entry without a data descriptor has it.

namespace {

void put16(QByteArray &b, quint32 v)
{
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}

void put32(QByteArray &b, quint32 v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

quint32 get16(const char *p) { return quint32(quint8(p[0])) | quint32(quint8(p[1])) << 8; }
quint32 get32(const char *p) { return get16(p) | get16(p + 2) << 16; }

// The traditional PKWARE encryption ("ZipCrypto").
class ZipCrypto {
public:
    explicit ZipCrypto(const QByteArray &password) : m_table(get_crc_table())
    {
        for (const char c : password)
            update(quint8(c));
    }
    void encrypt(char *p, qsizetype n)
    {
        for (qsizetype i = 0; i < n; ++i) {
            const quint8 plain = quint8(p[i]);
            const quint32 t = (m_k2 | 2) & 0xFFFF;
            p[i] = char(plain ^ quint8(((t * (t ^ 1)) >> 8) & 0xFF));
            update(plain);
        }
    }

private:
    quint32 crcByte(quint32 crc, quint8 b) const { return quint32(m_table[(crc ^ b) & 0xFF]) ^ (crc >> 8); }
    void update(quint8 c)
    {
        m_k0 = crcByte(m_k0, c);
        m_k1 = (m_k1 + (m_k0 & 0xFF)) * 134775813u + 1;
        m_k2 = crcByte(m_k2, quint8(m_k1 >> 24));
    }

    const z_crc_t *m_table;
    quint32 m_k0 = 0x12345678u, m_k1 = 0x23456789u, m_k2 = 0x34567890u;
};

// The MS-DOS time and date of the local time now.
void dosNow(quint32 *time, quint32 *date)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    *time = quint32(t.hour() << 11 | t.minute() << 5 | t.second() / 2);
    *date = quint32(std::max(d.year() - 1980, 0) << 9 | d.month() << 5 | d.day());
}

class StreamWriter {
public:
    StreamWriter(QFile &file, const QString &zipPath) : m_file(file), m_zipPath(zipPath) {}

    [[noreturn]] void fail(const QString &why) const
    {
        throw ZipError(QStringLiteral("Не удалось записать архив «%1»: %2").arg(shown(m_zipPath), why));
    }
    // The file's own failure, said as every system failure is.
    [[noreturn]] void failFile() const { fail(systemErrorText(m_file)); }
    void write(const char *p, qint64 n)
    {
        if (m_file.write(p, n) != n)
            failFile();
    }
    void write(const QByteArray &b) { write(b.constData(), b.size()); }

    // Writes the entry at the file's position; returns its central directory record.
    QByteArray entry(const QByteArray &name, EntryStream &data, const QString &password)
    {
        EntryHeader header;
        header.size = data.size();
        if (header.size >= 0xFFFFFFFFu)
            fail(QStringLiteral("файл больше допустимого размера"));
        header.crc = data.crc32();
        header.flags = password.isEmpty() ? 0 : 1;
        dosNow(&header.time, &header.date);

        const qint64 offset = m_file.pos();
        write(localHeader(name, header));
        std::optional<ZipCrypto> crypto;
        qint64 written = 0;
        if (!password.isEmpty()) {
            crypto.emplace(passwordBytes(password));
            written += writeEncryptionHeader(*crypto, header.crc);
        }
        written += writeCompressed(data, header, crypto ? &*crypto : nullptr);
        if (written >= qint64(0xFFFFFFFFu))
            fail(QStringLiteral("файл больше допустимого размера"));
        setCompressedSize(offset, quint32(written));
        return centralRecord(name, header, quint32(written), quint32(offset));
    }

    void endOfCentralDirectory(const QByteArray &central, quint32 entries, const QByteArray &comment)
    {
        const qint64 start = m_file.pos();
        if (start >= qint64(0xFFFFFFFFu) || entries >= 0xFFFFu)
            fail(QStringLiteral("файл больше допустимого размера"));
        write(central);
        QByteArray end;
        put32(end, 0x06054b50);
        put16(end, 0);
        put16(end, 0);
        put16(end, entries);
        put16(end, entries);
        put32(end, quint32(central.size()));
        put32(end, quint32(start));
        put16(end, quint32(comment.size()));
        end += comment;
        write(end);
    }

private:
    // What the local header and the central record of an entry both carry.
    struct EntryHeader {
        quint64 size = 0;
        quint32 crc = 0;
        quint32 flags = 0;
        quint32 time = 0, date = 0;
    };

    static QByteArray localHeader(const QByteArray &name, const EntryHeader &header)
    {
        QByteArray local;
        put32(local, 0x04034b50);
        put16(local, 20);               // version needed: deflate, traditional encryption
        put16(local, header.flags);
        put16(local, Z_DEFLATED);
        put16(local, header.time);
        put16(local, header.date);
        put32(local, header.crc);
        put32(local, 0);                // compressed size, set once it is known
        put32(local, quint32(header.size));
        put16(local, quint32(name.size()));
        put16(local, 0);                // no extra field
        local += name;
        return local;
    }

    // The 12 bytes in front of an encrypted entry's data: random, the last one the
    // CRC's high byte that a reader checks the password by. Returns their count.
    qint64 writeEncryptionHeader(ZipCrypto &crypto, quint32 crc)
    {
        char header[12];
        QRandomGenerator *rng = QRandomGenerator::system();
        for (int i = 0; i < 11; ++i)
            header[i] = char(rng->bounded(256));
        header[11] = char((crc >> 24) & 0xFF);
        crypto.encrypt(header, 12);
        write(header, 12);
        return 12;
    }

    // Deflates data into the file, encrypted when crypto is given; returns the
    // bytes written. The data must come out as announced in header.
    qint64 writeCompressed(EntryStream &data, const EntryHeader &header, ZipCrypto *crypto)
    {
        z_stream z{};
        if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            fail(QStringLiteral("ошибка сжатия"));
        struct End {
            z_stream *z;
            ~End() { deflateEnd(z); }
        } end{&z};
        std::vector<char> out(1 << 16);
        qint64 written = 0;
        auto pump = [&](int mode) {
            int rc = Z_OK;
            do {
                z.next_out = reinterpret_cast<Bytef *>(out.data());
                z.avail_out = uInt(out.size());
                rc = deflate(&z, mode);
                if (rc == Z_STREAM_ERROR)
                    fail(QStringLiteral("ошибка сжатия"));
                const qint64 n = qint64(out.size()) - z.avail_out;
                if (crypto)
                    crypto->encrypt(out.data(), n);
                write(out.data(), n);
                written += n;
            } while (mode == Z_FINISH ? rc != Z_STREAM_END : z.avail_out == 0);
        };
        QByteArrayView piece;
        quint64 total = 0;
        uLong check = ::crc32(0, nullptr, 0);
        while (data.next(piece)) {
            total += quint64(piece.size());
            if (total > header.size)
                break;
            check = ::crc32_z(check, reinterpret_cast<const Bytef *>(piece.constData()), size_t(piece.size()));
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece.data()));
            z.avail_in = uInt(piece.size());
            pump(Z_NO_FLUSH);
        }
        // A document that came out otherwise than announced would make an
        // archive that no reader accepts: refused instead.
        if (total != header.size || check != header.crc)
            fail(QStringLiteral("данные изменились во время записи"));
        pump(Z_FINISH);
        return written;
    }

    // Writes the compressed size into the local header at offset, leaving the
    // file's position at its end.
    void setCompressedSize(qint64 offset, quint32 compressed)
    {
        const qint64 endPos = m_file.pos();
        QByteArray compSize;
        put32(compSize, compressed);
        if (!m_file.seek(offset + 18))
            failFile();
        write(compSize);
        if (!m_file.seek(endPos))
            failFile();
    }

    // The central directory record, as libzip writes one: made by Unix, a
    // regular file readable and writable by all (the umask applies on extracting).
    static QByteArray centralRecord(const QByteArray &name, const EntryHeader &header, quint32 compressed,
                                    quint32 offset)
    {
        QByteArray central;
        put32(central, 0x02014b50);
        put16(central, 0x033F);
        put16(central, 20);
        put16(central, header.flags);
        put16(central, Z_DEFLATED);
        put16(central, header.time);
        put16(central, header.date);
        put32(central, header.crc);
        put32(central, compressed);
        put32(central, quint32(header.size));
        put16(central, quint32(name.size()));
        put16(central, 0);              // extra field
        put16(central, 0);              // comment
        put16(central, 0);              // disk
        put16(central, 0);              // internal attributes
        put32(central, 0100666u << 16); // external attributes
        put32(central, offset);
        central += name;
        return central;
    }

    QFile &m_file;
    QString m_zipPath;
};

// The central directory of an archive libzip has just written, and its comment.
struct CentralDirectory {
    qint64 offset = 0;
    quint32 entries = 0;
    QByteArray records;
    QByteArray comment;
};

CentralDirectory readCentralDirectory(QFile &file, const QString &zipPath)
{
    auto bad = [&]() -> void {
        throw ZipError(QStringLiteral("Не удалось записать архив «%1»: %2")
                           .arg(shown(zipPath), QStringLiteral("неподдерживаемое строение архива")));
    };
    const qint64 size = file.size();
    const qint64 tailSize = std::min<qint64>(size, 22 + 0xFFFF);
    if (!file.seek(size - tailSize))
        bad();
    const QByteArray tail = file.read(tailSize);
    for (qsizetype i = tail.size() - 22; i >= 0; --i) {
        const char *p = tail.constData() + i;
        if (get32(p) != 0x06054b50 || i + 22 + qsizetype(get16(p + 20)) != tail.size())
            continue;
        CentralDirectory cd;
        cd.entries = get16(p + 10);
        const quint32 cdSize = get32(p + 12);
        cd.offset = get32(p + 16);
        cd.comment = tail.mid(i + 22);
        // Zip64 or several disks: not what libzip writes for a package folder.
        const bool zip64 = i >= 20 && get32(p - 20) == 0x07064b50;
        if (zip64 || get16(p + 4) != 0 || get16(p + 6) != 0 || get16(p + 8) != cd.entries ||
            cd.offset + qint64(cdSize) > size - (tail.size() - i))
            bad();
        if (!file.seek(cd.offset))
            bad();
        cd.records = file.read(cdSize);
        if (cd.records.size() != qsizetype(cdSize))
            bad();
        return cd;
    }
    bad();
    return {};
}

} // namespace

void putEntryStream(const QString &zipPath, const QString &entryName, EntryStream &data, const QString &password)
{
    if (const QString why = plainNameError(entryName); !why.isEmpty())
        throw ZipError(QStringLiteral("Недопустимое имя «%1» в архиве: %2").arg(entryName, why));
    const QByteArray name = entryName.toUtf8();
    if (name.size() > 0xFFFF)
        throw ZipError(QStringLiteral("Недопустимое имя «%1» в архиве: %2").arg(entryName, QStringLiteral("слишком длинное")));
    refuseNonFileTarget(zipPath);

    TempGuard tmp{temporaryBeside(zipPath)};
    CentralDirectory others;
    if (QFileInfo::exists(zipPath)) {
        // The other entries stay as they are stored: libzip copies them into a
        // copy of the archive from which the package's entry is removed, and the
        // new entry goes after them.
        copyArchive(zipPath, tmp.path);
        Archive archive(tmp.path, 0);
        openForReading(archive, zipPath);
        if (removeEntry(archive, entryName) > 0) {
            QString error;
            if (!archive.close(&error))
                throw ZipError(QStringLiteral("Не удалось записать архив «%1»: %2").arg(shown(zipPath), error));
            QFile file(tmp.path);
            if (!file.open(QIODevice::ReadOnly))
                throw ZipError(QStringLiteral("Не удалось открыть архив «%1»: %2").arg(shown(zipPath), systemErrorText(file)));
            others = readCentralDirectory(file, zipPath);
        }
    }

    QFile file(tmp.path);
    if (!file.open(QIODevice::ReadWrite))
        throw ZipError(QStringLiteral("Не удалось записать архив «%1»: %2").arg(shown(zipPath), systemErrorText(file)));
    StreamWriter out(file, zipPath);
    if (!file.resize(others.offset) || !file.seek(others.offset))
        out.failFile();
    const QByteArray central = out.entry(name, data, password);
    out.endOfCentralDirectory(others.records + central, others.entries + 1, others.comment);
    if (!file.flush())
        out.failFile();
    file.close();
    renameOver(tmp.path, zipPath);
    tmp.path.clear();
}

} // namespace qira::exchange
