#include "updater/entrykind.h"

#include "exchange/ziparchive.h"

#include <QDir>
#include <QFile>
#include <zip.h>

namespace qira::updater {

namespace {

// The file types of a Unix mode as archivers store it in the upper half of the
// external attributes. These are the archive's values, not this system's.
constexpr quint32 kTypeMask = 0170000;
constexpr quint32 kFifo = 0010000;
constexpr quint32 kCharDevice = 0020000;
constexpr quint32 kFolder = 0040000;
constexpr quint32 kBlockDevice = 0060000;
constexpr quint32 kRegular = 0100000;
constexpr quint32 kLink = 0120000;
constexpr quint32 kSocket = 0140000;

// The MS-DOS and Windows attribute bits of the lower half.
constexpr quint32 kDosVolumeLabel = 0x08;
constexpr quint32 kDosFolder = 0x10;
constexpr quint32 kDosDevice = 0x40;
constexpr quint32 kDosReparsePoint = 0x400; // a link or a junction

// One rule for every entry. The host systems whose attributes we can read are
// the MS-DOS family (DOS, OS/2, NTFS, VFAT) and the Unix family (Unix, OS X);
// archivers of both keep MS-DOS bits in the lower half and, when they have
// one, a Unix mode in the upper half, so both halves are read for both. An
// entry of any other host cannot be told apart from a link and is refused.
QString kindFault(const QString &name, quint8 host, quint32 attributes)
{
    switch (host) {
    case ZIP_OPSYS_DOS:
    case ZIP_OPSYS_OS_2:
    case ZIP_OPSYS_WINDOWS_NTFS:
    case ZIP_OPSYS_VFAT:
    case ZIP_OPSYS_UNIX:
    case ZIP_OPSYS_OS_X:
        break;
    default:
        return QStringLiteral("записан в системе, атрибуты файлов которой программа не читает (код системы %1)")
            .arg(host);
    }
    const quint32 dos = attributes & 0xFFFF;
    const quint32 type = (attributes >> 16) & kTypeMask;
    if (dos & kDosReparsePoint)
        return QStringLiteral("является ссылкой (точкой повторной обработки Windows)");
    if (dos & kDosDevice)
        return QStringLiteral("является устройством");
    if (dos & kDosVolumeLabel)
        return QStringLiteral("является меткой тома");
    switch (type) {
    case 0: // no mode stored: the lower half alone says what it is
    case kRegular:
    case kFolder:
        break;
    case kLink:
        return QStringLiteral("является символической ссылкой");
    case kCharDevice:
    case kBlockDevice:
        return QStringLiteral("является устройством");
    case kFifo:
        return QStringLiteral("является каналом");
    case kSocket:
        return QStringLiteral("является сокетом");
    default:
        return QStringLiteral("не является файлом известного вида (тип %1)").arg(type, 0, 8);
    }
    // A folder is named with a trailing '/'; one stored under a file's name would
    // be written as an empty file where the archive meant a folder.
    const bool folderByAttributes = type == kFolder || (type == 0 && (dos & kDosFolder));
    const bool folderByName = name.endsWith(u'/') || name.endsWith(u'\\');
    if (folderByAttributes && !folderByName)
        return QStringLiteral("является папкой, записанной под именем файла");
    return {};
}

} // namespace

QStringList entryKindFaults(const QString &zipPath)
{
    // The names come through the archive layer, which opens and judges the file
    // first and says what is wrong with one it cannot read.
    const QStringList names = exchange::listEntries(zipPath);
    int code = 0;
    zip_t *za = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &code);
    if (!za)
        throw exchange::ZipError(QStringLiteral("Не удалось открыть архив «%1» (код ошибки libzip %2).")
                                     .arg(QDir::toNativeSeparators(zipPath))
                                     .arg(code));
    QStringList faults;
    for (qsizetype i = 0; i < names.size(); ++i) {
        zip_uint8_t host = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(za, zip_uint64_t(i), 0, &host, &attributes) != 0)
            faults << QStringLiteral("атрибуты записи не читаются: %1").arg(QString::fromUtf8(zip_strerror(za)));
        else
            faults << kindFault(names.at(i), host, attributes);
    }
    zip_discard(za);
    return faults;
}

} // namespace qira::updater
