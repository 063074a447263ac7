#pragma once
// The program's settings: the INI file "QIRA1.ini" in the program's folder.
//
//   DbPassword    the database password. The database is an SQLite file without a
//                 password, so the value is read and kept but opens nothing.
//   ZipPassword   password of the data packages and of the update information.
//   UpdateServer  address of the update server, e.g. "http://host:port".
//   WebSite       the collecting organisation's web site (about box).
//   SupportEMail  its support e-mail address (about box, branch refusal).
//   SupportPhone  its support telephone number (branch refusal).
//
// No secret lives in the program itself.

#include <QString>

#include <stdexcept>

namespace qira {

// A settings value that cannot be used as it stands; what() says which and why
// (UTF-8).
class SettingsError : public std::runtime_error {
public:
    explicit SettingsError(const QString &text);
};

class Settings {
public:
    static constexpr const char *kFileName = "QIRA1.ini";
    static constexpr const char *kDbPassword = "DbPassword";
    static constexpr const char *kZipPassword = "ZipPassword";
    static constexpr const char *kUpdateServer = "UpdateServer";
    static constexpr const char *kWebSite = "WebSite";
    static constexpr const char *kSupportEMail = "SupportEMail";
    static constexpr const char *kSupportPhone = "SupportPhone";

    // Path of the settings file in the program's folder.
    static QString filePath();

    // The value of key, empty when the file or the key is missing. The file is
    // read as the platform reads its own settings files (see settings.cpp).
    // Throws SettingsError when the value holds a NUL.
    static QString value(const QString &key);
    static bool has(const QString &key) { return !value(key).isEmpty(); }

    static QString dbPassword() { return value(QString::fromLatin1(kDbPassword)); }
    static QString zipPassword() { return value(QString::fromLatin1(kZipPassword)); }
    static QString updateServer() { return value(QString::fromLatin1(kUpdateServer)); }
    static QString webSite() { return value(QString::fromLatin1(kWebSite)); }
    static QString supportEMail() { return value(QString::fromLatin1(kSupportEMail)); }
    static QString supportPhone() { return value(QString::fromLatin1(kSupportPhone)); }

    // The message to show where a value is needed and not set.
    static QString missingMessage(const QString &key);
    // The message for a value that holds a character no value may hold.
    static QString invalidMessage(const QString &key);
};

} // namespace qira
