// Test helper: holds a connection to the database named on the command line, as
// another running copy of the program would, until its standard input closes.
#include "data/database.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    qira::Database db(QStringLiteral("holder"));
    db.connect(QString::fromLocal8Bit(argv[1]));
    std::puts("ready");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
