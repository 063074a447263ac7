/*
 * Builds, reads and stores the small XML document that tells the updater what to install. For a
 * hand-over, writeUpdateInfoFile gathers the current values with currentUpdateInfo, turns them
 * into windows-1251 bytes with updateInfoXml and puts these into a password-protected archive.
 * parseUpdateInfoXml goes the other way, from bytes to an UpdateInfo. The element names are
 * spelled out in both the writer and the parser, so a change to one needs the same change in the
 * other.
 */
#include "exchange/updateinfo.h"
#include "exchange/ziparchive.h"

#include "core/errortext.h"
#include "core/formglobals.h"
#include "core/plainxml.h"
#include "core/programdir.h"
#include "core/settings.h"

#include <QBuffer>
#include <QDateTime>
#include <QLocale>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <stdexcept>

namespace qira {

// QIRA_VERSION has to be defined as a quoted string, since QStringLiteral takes a literal. The
// same value goes to the update server and into the update information.
QString programVersion()
{
#ifdef QIRA_VERSION
    return QStringLiteral(QIRA_VERSION);
#else
    return QStringLiteral("0.0.0.0");
#endif
}

QByteArray updateInfoXml(const UpdateInfo &info)
{
    // The writer produces UTF-8; the document is declared and delivered in windows-1251.
    QString text;
    // Writing into a QString keeps the text free of any byte encoding until the encoder below
    // converts the whole document at once.
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    // No writeStartDocument here: the declaration is added by hand further down, because it must
    // name windows-1251.
    xml.writeStartElement(QStringLiteral("Info"));
    xml.writeTextElement(QStringLiteral("id_form"), info.idForm);
    xml.writeTextElement(QStringLiteral("FormName"), info.formName);
    xml.writeTextElement(QStringLiteral("DBName"), info.dbName);
    xml.writeTextElement(QStringLiteral("CodeTemplate"), info.codeTemplate);
    xml.writeTextElement(QStringLiteral("url"), info.url);
    xml.writeTextElement(QStringLiteral("VersionProgram"), info.versionProgram);
    xml.writeTextElement(QStringLiteral("Date"), info.date);
    xml.writeEndElement();
    // trimmed() removes any line breaks the formatting leaves at the two ends, so one break
    // follows the declaration and one ends the document.
    const QString document = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n") + text.trimmed()
                             + u'\n';
    QStringEncoder encoder("windows-1251");
    QByteArray bytes = encoder.encode(document);
    // The error state is known only after encode. Cyrillic text passes, but a character outside
    // the code page, such as a Chinese one in the form's name, throws here instead of reaching the
    // updater as a substitute.
    if (encoder.hasError())
        throw std::runtime_error("Текст сведений об обновлении не представим в кодировке windows-1251");
    return bytes;
}

// Checks the raw bytes first, then walks the root's children and copies the known ones by name. An
// unknown element is read and dropped, and when a name occurs twice the later value wins.
UpdateInfo parseUpdateInfoXml(const QByteArray &xml)
{
    // QXmlStreamReader honours the declared encoding (windows-1251 through ICU).
    // No document type anywhere: an entity could hand the updater another
    // address than the one the file shows.
    if (const QString fault = plainXmlFault(xml); !fault.isEmpty())
        throw std::runtime_error(
            withReason(QStringLiteral("Файл сведений об обновлении не принят"), fault).toStdString());
    QXmlStreamReader reader(xml);
    UpdateInfo info;
    if (!readDocumentElement(reader)) {
        // Raises an error of its own when the reader has none, so that the one check after the
        // loop covers this case too.
        if (!reader.hasError())
            reader.raiseError(QStringLiteral("no document element"));
    }
    // The root's start tag is already consumed, so the walk begins at depth 1 and a child's start
    // tag makes it 2. After an error the loop does not run at all.
    int depth = reader.hasError() ? 0 : 1;
    QString element;
    while (!reader.hasError() && !reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            if (depth == 2) {
                element = reader.name().toString();
                // readElementText also consumes the child's end tag, so the branch for end
                // elements never sees it and depth is lowered by hand. For
                // <Info><url>a</url></Info> depth goes 1, 2, 1 and then 0. Text of nested elements
                // is joined into the value.
                const QString value = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                --depth;
                if (element == u"id_form")
                    info.idForm = value;
                else if (element == u"FormName")
                    info.formName = value;
                else if (element == u"DBName")
                    info.dbName = value;
                else if (element == u"CodeTemplate")
                    info.codeTemplate = value;
                else if (element == u"url")
                    info.url = value;
                else if (element == u"VersionProgram")
                    info.versionProgram = value;
                else if (element == u"Date")
                    info.date = value;
            }
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    // The loop runs to the end of the document, so damage after the last useful element still
    // rejects the whole of it and no partly filled UpdateInfo is returned.
    if (reader.hasError())
        throw std::runtime_error(
            withReason(QStringLiteral("Файл сведений об обновлении повреждён"), xmlErrorText(reader, xml)).toStdString());
    return info;
}

UpdateInfo currentUpdateInfo(const QString &url, const QString &databaseName)
{
    UpdateInfo info;
    info.idForm = QString::number(formIdValue());
    info.formName = mainWindowCaption();
    info.dbName = databaseName;
    info.codeTemplate = formCodeValue();
    info.url = url;
    info.versionProgram = programVersion();
    // Taken once, so date and time belong to the same moment even around midnight.
    const QDateTime now = QDateTime::currentDateTime();
    // The date follows the system's short format while the time is fixed to 24 hours, so the same
    // day may be spelled differently on two machines.
    const QLocale locale = QLocale::system();
    info.date = locale.toString(now.date(), QLocale::ShortFormat) + u' '
                + now.time().toString(QStringLiteral("HH:mm:ss"));
    return info;
}

void writeUpdateInfoFile(const QString &url, const QString &databaseName)
{
    // Checked before anything is written, so no archive is made with an empty password.
    const QString password = Settings::zipPassword();
    if (password.isEmpty())
        throw std::runtime_error(Settings::missingMessage(QString::fromLatin1(Settings::kZipPassword)).toStdString());
    // The document is built as an argument, before writeSingleEntry starts. A text that cannot be
    // encoded therefore throws while an existing archive is still untouched.
    exchange::writeSingleEntry(programFile(QString::fromLatin1(kUpdateInfoZip)), QString::fromLatin1(kUpdateInfoXml),
                               updateInfoXml(currentUpdateInfo(url, databaseName)), password);
}

} // namespace qira
