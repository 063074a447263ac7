// qira1-exchange: the exchange operations from the command line.
//
//   qira1-exchange hash --db FILE --org ID [--kind 0|1]
//   qira1-exchange package --db FILE --org ID --kind ministry|branch --out DIR [--now T] [--no-prechecks]
//   qira1-exchange merge --db FILE --package ZIP
//   qira1-exchange backup --db FILE --out DIR
//   qira1-exchange restore --db FILE --archive ZIP
#include "core/heap.h"
#include "exchange/tool/dbcommands.h"
#include "exchange/tool/packages.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

namespace {

int usage()
{
    std::fputs("usage:\n"
               "  qira1-exchange hash --db FILE --org ID [--kind 0|1]\n"
               "      the hash text on the first line, its MD5 on the second\n"
               "  qira1-exchange package --db FILE --org ID --kind ministry|branch --out DIR\n"
               "                         [--now \"YYYY-MM-DD HH:MM:SS\"] [--no-prechecks]\n"
               "      the pre-check, then the package into DIR; prints the package's file name\n"
               "  qira1-exchange merge --db FILE --package ZIP\n"
               "      merges the branch package into the database (questions answered yes)\n"
               "  qira1-exchange backup --db FILE --out DIR\n"
               "      writes DIR/dbqira1.zip with the database\n"
               "  qira1-exchange restore --db FILE --archive ZIP\n"
               "      puts the archive's database in place of FILE\n"
               "  The folder of --db stands for the program's folder (settings, lock file, \"Copy\").\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    qira::keepFreedHeap(); // SQLite's temporary b-trees come and go with every statement
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    if (command == QLatin1String("hash"))
        return qira::exchangetool::hashCommand(args);
    if (command == QLatin1String("package"))
        return qira::exchangetool::packageCommand(args);
    if (command == QLatin1String("merge"))
        return qira::exchangetool::mergeCommand(args);
    if (command == QLatin1String("backup"))
        return qira::exchangetool::backupCommand(args);
    if (command == QLatin1String("restore"))
        return qira::exchangetool::restoreCommand(args);
    return usage();
}
