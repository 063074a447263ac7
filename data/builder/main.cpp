// qira1-dbbuild: writes the default form database (schema, saved queries and the
// form description seed) to the file named on the command line. An existing file
// is left alone, so a rebuild never touches a user's data.
#include "core/heap.h"
#include "data/database.h"
#include "data/defaultdb.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    qira::keepFreedHeap(); // SQLite's temporary b-trees come and go with every statement
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        err << "Использование: qira1-dbbuild <файл базы данных>\n";
        return 2;
    }
    try {
        qira::buildDefaultDatabase(args.at(1));
    } catch (const qira::DbError &e) {
        err << e.text() << "\n";
        return 1;
    }
    return 0;
}
