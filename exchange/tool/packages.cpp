// qira1-exchange hash and package: the data hash and the data packages.
#include "exchange/tool/packages.h"

#include "data/sqlitehandle.h"
#include "core/formglobals.h"
#include "core/guard.h"
#include "core/programdir.h"
#include "data/database.h"
#include "data/institutions.h"
#include "exchange/datahash.h"
#include "exchange/packagecommand.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlQuery>
#include <QLocale>
#include <QTextStream>
#include <charconv>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <sqlite3.h>

namespace qira::exchangetool {

namespace {

// One buffered stream shared by the commands here. Its text may stay in the buffer until guarded
// flushes it at the end.
QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

// Buffered separately from the C stream stderr that it wraps, so code that writes to stderr
// directly must flush this one first to keep the order.
QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

// Tells three cases apart: an absent name gives the fallback, a name in last place throws, and
// otherwise the next argument is the value.
QString option(const QStringList &args, const QString &name, const QString &fallback = {})
{
    const qsizetype i = args.indexOf(name);
    if (i < 0)
        return fallback;
    if (i + 1 >= args.size())
        throw std::runtime_error(QStringLiteral("%1 needs a value").arg(name).toStdString());
    return args[i + 1];
}

bool flag(const QStringList &args, const QString &name) { return args.contains(name); }

// Without a fallback the option is required. An empty value is treated like an absent one, so
// --kind "" gives the fallback 0 in hash, while "12x" fails the conversion and throws.
int intOption(const QStringList &args, const QString &name, std::optional<int> fallback = std::nullopt)
{
    const QString text = option(args, name);
    if (text.isEmpty()) {
        if (fallback)
            return *fallback;
        throw std::runtime_error(QStringLiteral("%1 is required").arg(name).toStdString());
    }
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok)
        throw std::runtime_error(QStringLiteral("%1: not a number: %2").arg(name, text).toStdString());
    return v;
}

// The folder of the database stands for the program's folder, so the settings file
// beside it is read as the program reads its own; the form's identity is set as
// the main window sets it.
void openDatabase(Database &db, const QString &file)
{
    if (file.isEmpty())
        throw std::runtime_error("--db is required");
    // Done before connecting, so whatever looks for files in the program folder during or after
    // the connect finds the database's own folder.
    setProgramDir(QFileInfo(file).absolutePath());
    db.connect(file);
    setFormIdentity();
    // The type is read from the database itself, so the connection must be open by now. It goes
    // into a global rather than back to the caller.
    DbType = readDbType(db);
}

// Runs a command; a failure is told on stderr and gives exit code 1.
int guarded(int (*fn)(const QStringList &), const QStringList &args)
{
    // The code returned by fn is passed through unchanged, so a command can refuse with 1 without
    // throwing, as package does after a failed pre-check.
    int code = 1;
    try {
        code = fn(args);
    } catch (...) {
        err() << exceptionText(std::current_exception()) << "\n";
        code = 1;
    }
    // Reached on success and failure alike, so output written before an exception still appears
    // ahead of the exit.
    out().flush();
    err().flush();
    return code;
}

int hash(const QStringList &args)
{
    Database db(QStringLiteral("tool"));
    openDatabase(db, option(args, QStringLiteral("--db")));
    const int org = intOption(args, QStringLiteral("--org"));
    const int kind = intOption(args, QStringLiteral("--kind"), 0);
    const QString text = exchange::dataHashText(db, org, kind, FormId);
    // The digest is taken from the same string that is printed, so the two lines always belong
    // together. The line break after the text is not part of the digest.
    out() << text << "\n" << exchange::md5Hex(text) << "\n";
    return 0;
}

// The protocol the window would show, on stderr: one line per row, the fields
// separated by tabs. A refused ministry pre-check over many organisations leaves
// hundreds of thousands of rows, so they go from SQLite to the stream as bytes,
// without a QVariant and a text conversion per field.
void printProtocol(Database &db, const QVariantList &params)
{
    err() << "Протокол контроля:\n";
    // The rows below go out through fwrite, past the buffer of err(). Without this flush the
    // heading could appear after them.
    err().flush();
    sqlite3 *raw = sqliteHandle(db);
    if (!raw)
        throw std::runtime_error("no SQLite connection");
    // The number of parameters picks the query: two are bound as ID and then Form_ID, otherwise
    // the one placeholder is Form_ID. Both queries list the same eight columns in the same order,
    // which the loop below depends on.
    SqliteStatement q(raw, params.size() == 2
                                       ? QStringLiteral("SELECT ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR "
                                                        "FROM T_ERROR WHERE ID = ? AND Form_ID = ? ORDER BY rowid")
                                       : QStringLiteral("SELECT ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR "
                                                        "FROM T_ERROR WHERE Form_ID = ? ORDER BY rowid"));
    for (int i = 0; i < params.size(); ++i) {
        const QByteArray text = params[i].toString().toUtf8();
        bool isNumber = false;
        const qlonglong n = params[i].toLongLong(&isNumber);
        // Binds by the variant's type, not by its look: an int 12 goes in as the integer 12, while
        // the string "12" stays text. SQLite numbers its parameters from 1, hence i + 1.
        // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because text is gone at
        // the end of each pass.
        if (isNumber && params[i].typeId() != QMetaType::QString)
            sqlite3_bind_int64(q.get(), i + 1, n);
        else
            sqlite3_bind_text(q.get(), i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    // This local string hides the function out() for the rest of the body. Rows gather here and
    // leave in blocks of about 1 MiB (1 << 20 is 1048576 bytes), not one write per field.
    std::string out;
    out.reserve(1 << 20);
    // Room enough for a 64-bit integer: the longest, -9223372036854775808, takes 20 characters.
    // to_chars writes no terminator, so the length comes from the pointer it returns.
    char buf[32];
    while (q.step()) {
        // Must equal the number of columns in both SELECT lists above.
        for (int i = 0; i < 8; ++i) {
            if (i > 0)
                out += '\t';
            sqlite3_stmt *st = q.get();
            switch (sqlite3_column_type(st, i)) {
            // A null adds nothing, but its tab is still written, so each row keeps seven tabs and
            // its fields stay in place.
            case SQLITE_NULL:
                break;
            case SQLITE_INTEGER:
                out.append(buf, size_t(std::to_chars(buf, buf + sizeof buf, sqlite3_column_int64(st, i)).ptr - buf));
                break;
            case SQLITE_FLOAT:
                // as a QVariant holding the double writes it
                out += QString::number(sqlite3_column_double(st, i), 'g', QLocale::FloatingPointShortest).toStdString();
                break;
            default:
                // The length is given explicitly, so a zero byte inside the value does not cut it
                // short.
                out.append(reinterpret_cast<const char *>(sqlite3_column_text(st, i)), size_t(sqlite3_column_bytes(st, i)));
            }
        }
        out += '\n';
        // Checked after a whole row, so the buffer may run past the limit by part of a row, but a
        // block never ends inside one. clear() keeps the capacity for the next block.
        if (out.size() >= (1 << 20)) {
            std::fwrite(out.data(), 1, out.size(), stderr);
            out.clear();
        }
    }
    // Writes the rows left over since the last full block; with an empty table this writes zero
    // bytes.
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

// Opens the database, checks the options, finds the organisation's parent, runs the pre-check
// unless told not to, and writes the package. Bad input throws and is reported by guarded; a
// refused pre-check returns 1 after its protocol has been printed.
int package(const QStringList &args)
{
    Database db(QStringLiteral("tool"));
    openDatabase(db, option(args, QStringLiteral("--db")));
    const int org = intOption(args, QStringLiteral("--org"));
    const QString kindText = option(args, QStringLiteral("--kind"));
    if (kindText != QLatin1String("ministry") && kindText != QLatin1String("branch"))
        throw std::runtime_error("--kind must be ministry or branch");
    const exchange::PackageKind kind =
        kindText == QLatin1String("ministry") ? exchange::PackageKind::Ministry : exchange::PackageKind::Branch;
    const QString folder = option(args, QStringLiteral("--out"));
    if (folder.isEmpty())
        throw std::runtime_error("--out is required");

    const QVariant parent = db.scalar(QStringLiteral("SELECT PARENT_ID FROM T_INSTITUTION WHERE ID = ?"), {org});
    // An invalid variant is taken to mean that no row has this ID, so a mistyped --org stops here
    // and not in the middle of building a package.
    if (!parent.isValid())
        throw std::runtime_error(QStringLiteral("no organisation %1 in the database").arg(org).toStdString());
    const exchange::PackageTarget target{org, parent.toInt()};

    // As the menu command: the settings first, then the pre-check.
    if (const QString missing = exchange::missingPackageSetting(); !missing.isEmpty())
        throw std::runtime_error(missing.toStdString());
    if (!flag(args, QStringLiteral("--no-prechecks"))) {
        exchange::PrecheckContext pre = exchange::precheckContext(target);
        // Replaces the window's protocol with text on stderr. The lambda holds db by reference,
        // which is sound because pre goes out of scope before db does.
        pre.showProtocol = [&db](const QString &, const QVariantList &params) { printProtocol(db, params); };
        if (!exchange::precheckPackage(db, kind, pre))
            return 1;
    }
    // The context brings its own time, and --now replaces it, which makes a run repeatable. A date
    // that does not exist, such as "2024-02-30 10:00:00", parses as invalid and is refused.
    exchange::PackageContext ctx = exchange::packageContext(target);
    const QString now = option(args, QStringLiteral("--now"));
    if (!now.isEmpty()) {
        ctx.now = QDateTime::fromString(now, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!ctx.now.isValid())
            throw std::runtime_error("--now must be \"YYYY-MM-DD HH:MM:SS\"");
    }
    // The name is printed once writePackage has returned, so a failure leaves no name on standard
    // output. The protocol goes to stderr and does not mix with it.
    out() << exchange::writePackage(db, kind, ctx, folder) << "\n";
    return 0;
}

} // namespace

// The command functions here take the same argument list and return an int, which is what lets
// guarded accept them as plain function pointers.
int hashCommand(const QStringList &args) { return guarded(&hash, args); }
int packageCommand(const QStringList &args) { return guarded(&package, args); }

} // namespace qira::exchangetool
