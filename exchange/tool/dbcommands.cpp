/*
 * Runs the merge, backup and restore commands against one database file and turns each result into
 * a process exit code. Every command looks up its two options first and gives back 2 when either
 * is absent, before any global state changes. It then calls useDatabase, which points the program
 * folder and the form's identity at the chosen file, and hands the real work to run as a lambda.
 * The lambda reads settings and form globals, so useDatabase has to come before run.
 */
#include "exchange/tool/dbcommands.h"

#include "core/formglobals.h"
#include "core/guard.h"
#include "core/messages.h"
#include "core/programdir.h"
#include "core/settings.h"
#include "data/database.h"
#include "exchange/backup.h"
#include "exchange/merge.h"

#include <QFileInfo>
#include <cstdio>
#include <exception>
#include <optional>

namespace qira::exchangetool {

namespace {

// Every message on the standard error stream; every question answered yes.
class StderrMessages : public MessageService {
public:
    // The loop tries Yes before Ok, so a Yes|No question gives Yes and a plain notice gives Ok. A
    // button set holding neither falls through to Ok.
    MsgButton show(const QString &caption, MsgIcon, const QString &text, MsgButtons buttons) override
    {
        std::fprintf(stderr, "%s: %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
        for (MsgButton b : {Yes, Ok})
            if (buttons & b)
                return b;
        return Ok;
    }
};

// Keeps the message service installed for exactly one run. The destructor body runs before the
// service member is destroyed, so the global pointer is cleared while the object still exists.
struct Scope {
    StderrMessages service;
    Scope() { setMessageService(&service); }
    ~Scope() { setMessageService(nullptr); }
};

std::optional<QString> option(const QStringList &args, const char *name)
{
    const int i = args.indexOf(QLatin1String(name));
    // A name in last place has no value and counts as absent: with "--db a.db --package" the name
    // is at index 2, 2 + 1 reaches the size 3, and the result is nullopt.
    if (i < 0 || i + 1 >= args.size())
        return std::nullopt;
    return args.at(i + 1);
}

int badArguments(const char *usage)
{
    std::fprintf(stderr, "usage: qira1-exchange %s\n", usage);
    return 2;
}

// The folder of the database stands for the program's folder.
QString useDatabase(const QString &db)
{
    const QFileInfo info(db);
    setProgramDir(info.absolutePath());
    setFormIdentity();
    return info.absoluteFilePath();
}

int run(const std::function<bool()> &fn)
{
    // Declared outside the try block, so the service outlives everything fn creates, including a
    // connection closed while an exception unwinds.
    Scope scope;
    try {
        return fn() ? 0 : 1;
    } catch (...) {
        std::fprintf(stderr, "Ошибка: %s\n", exceptionText(std::current_exception()).toUtf8().constData());
        return 1;
    }
}

} // namespace

int mergeCommand(const QStringList &args)
{
    const auto db = option(args, "--db");
    const auto package = option(args, "--package");
    if (!db || !package)
        return badArguments("merge --db FILE --package ZIP");
    const QString dbPath = useDatabase(*db);
    // The connection is opened inside the lambda, so a failed connect becomes a message and exit
    // code 1. It also closes before run returns.
    return run([&] {
        Database conn(QStringLiteral("merge"));
        conn.connect(dbPath);
        return exchange::mergeBranchPackage(conn, *package, Settings::zipPassword(), FormCode, FormId, 0);
    });
}

int backupCommand(const QStringList &args)
{
    const auto db = option(args, "--db");
    const auto out = option(args, "--out");
    if (!db || !out)
        return badArguments("backup --db FILE --out DIR");
    const QString dbPath = useDatabase(*db);
    // Backup and restore hand over the absolute path and open no connection here, unlike merge.
    return run([&] { return exchange::backupToFolder(dbPath, *out, FormId); });
}

int restoreCommand(const QStringList &args)
{
    const auto db = option(args, "--db");
    const auto archive = option(args, "--archive");
    if (!db || !archive)
        return badArguments("restore --db FILE --archive ZIP");
    const QString dbPath = useDatabase(*db);
    return run([&] {
        return exchange::restoreFromArchive(dbPath, *archive, programDir(), FormId);
    });
}

} // namespace qira::exchangetool
