#pragma once
// ZIP archives as the program writes and reads them: packages, the update
// information, backups. A thin layer over libzip.
//
// Writing always goes to a temporary file in the target's own folder that is then
// renamed over the target, so a failure at any point leaves the old file (or none)
// and never a half-written archive.
//
// Reading never trusts what the archive says about itself: entry names lose their
// folder parts and are refused when they are absolute, carry a drive, climb with
// "..", or hold control characters; an entry larger than the cap is refused.
//
// An entry is dated with the time it is written. (libzip 1.7 takes the password
// check byte from the data's own time: an entry dated otherwise would be
// unreadable under its password.)
//
// Passwords are the traditional ZIP ("ZipCrypto") encryption, the one every reader
// understands. A password is turned into bytes in the windows-1251 code page, as the
// Windows systems that exchange these archives with us do.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>

class QIODevice;

namespace qira::exchange {

// A ZIP operation that did not happen. text() is meant for the user and names the file.
class ZipError : public std::runtime_error {
public:
    explicit ZipError(const QString &text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// The largest entry the program unpacks (a package, a database backup).
inline constexpr qint64 kMaxEntrySize = qint64(1) << 31;   // 2 GiB
inline constexpr int kMaxEntries = 10000;

// The flat name under which an entry from an archive may be used: the part after the
// last '/' or '\'. Empty when the name is refused (why says why): absolute, with a
// drive, with a ".." part, with a control character, or nothing left after
// flattening. "docs/a.txt" -> "a.txt"; "../a.txt", "/a.txt", "C:a.txt" -> refused.
QString flatEntryName(const QString &name, QString *why = nullptr);

// Creates (or replaces) the archive zipPath holding exactly one entry, entryName,
// with data deflated and, when password is not empty, encrypted. entryName must be
// a plain file name (no folder part).
void writeSingleEntry(const QString &zipPath, const QString &entryName, const QByteArray &data,
                      const QString &password = {});

// Puts the entry entryName into zipPath: a new archive when the file does not exist;
// otherwise the existing archive keeps every other entry byte for byte (copied over
// without being decrypted) and the entry of that name (Latin letters matched without
// regard to case) is replaced. A file of that name that is not a ZIP archive is
// refused and left untouched.
void putEntry(const QString &zipPath, const QString &entryName, const QByteArray &data,
              const QString &password = {});

// An entry's bytes given as pieces that follow each other, so that a large
// document put together from parts is stored without first being joined in one
// more buffer. The pieces must stay alive until the call returns.
using EntryParts = QList<QByteArrayView>;
void writeSingleEntryParts(const QString &zipPath, const QString &entryName, const EntryParts &data,
                           const QString &password = {});
void putEntryParts(const QString &zipPath, const QString &entryName, const EntryParts &data,
                   const QString &password = {});

// An entry's bytes handed over piece by piece, for a document too large to be
// held in memory whole. Its size and CRC-32 are known before the first byte is
// written, so that the entry's header carries them as a whole entry's does: no
// data descriptor after the data and no Zip64 fields, which some readers of the
// packages do not understand.
class EntryStream {
public:
    virtual ~EntryStream() = default;
    virtual quint64 size() const = 0;
    virtual quint32 crc32() const = 0;
    // The next piece, valid until the next call; false when none is left.
    virtual bool next(QByteArrayView &piece) = 0;
};

// putEntry with the data read from data while it is written (deflated and, when
// password is not empty, encrypted, a piece at a time). Pieces that do not add up
// to the promised size and CRC-32 fail the call; the file is then as it was.
// Exceptions thrown by data.next() leave the file as it was and pass through.
void putEntryStream(const QString &zipPath, const QString &entryName, EntryStream &data,
                    const QString &password = {});

// The names of the entries as stored (directories included, in archive order).
QStringList listEntries(const QString &zipPath);

// The contents of the entry whose flat name equals name (Latin letters without
// regard to case). Throws when there is none, when the password is wrong, or when
// the entry is larger than maxSize.
QByteArray readEntry(const QString &zipPath, const QString &name, const QString &password = {},
                     qint64 maxSize = kMaxEntrySize);

// readEntry that writes the entry into out as it is decompressed, a piece at a
// time, so that memory does not grow with the entry. On a failure out holds
// part of the entry; the caller throws it away.
void readEntryInto(const QString &zipPath, const QString &name, QIODevice &out, const QString &password = {},
                   qint64 maxSize = kMaxEntrySize);

// What extractAll did.
struct ExtractResult {
    QStringList extracted;          // flat names written into the folder
    QStringList skipped;            // "name: why" of the entries left out
};

// Writes every file entry (or, when onlyName is given, the entries whose flat name
// equals it regardless of case) flat into folder, replacing existing files. An
// entry that cannot be extracted (refused name, too large, wrong password, corrupt)
// is skipped and listed in the result; each file is written through a temporary
// file, so a skipped entry leaves an existing file of its name as it was.
// Throws only when the archive itself cannot be opened or the folder is missing.
ExtractResult extractAll(const QString &zipPath, const QString &folder, const QString &password = {},
                         const QString &onlyName = {}, qint64 maxSize = kMaxEntrySize);

// Writes the entry named name into the file target (through a temporary file in
// target's folder).
void extractEntry(const QString &zipPath, const QString &name, const QString &target,
                  const QString &password = {}, qint64 maxSize = kMaxEntrySize);

// Writes data to path through a temporary file in the same folder renamed over it.
// Throws ZipError (with the file's name) on failure; the old file stays.
void writeFileAtomically(const QString &path, const QByteArray &data);

} // namespace qira::exchange
