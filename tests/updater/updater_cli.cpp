// A command-line entry of the updater library, for the tests that kill the
// installation midway: "updater_cli FOLDER URL [--stop-at-swap N] [--announce-data]"
// installs URL into FOLDER; "updater_cli FOLDER --recover" is the next start.
// With --stop-at-swap it prints "SWAP N" after the Nth rename and waits to be
// killed; with --announce-data it prints "DATA" when the first bytes arrive.

#include "exchange/updatecheck.h"
#include "updater/installer.h"

#include <QCoreApplication>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace qira;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString folder = args.at(1);
    UpdateInfo info;
    info.dbName = QStringLiteral("dbqira1.mdb");
    try {
        if (args.at(2) == u"--recover") {
            updater::Installer(folder, info, QStringLiteral("update")).recover();
            std::puts("RECOVERED");
            return 0;
        }
        info.url = args.at(2);
        updater::Installer installer(folder, info, QStringLiteral("update"));
        const qsizetype stopAt = args.indexOf(QStringLiteral("--stop-at-swap"));
        const int stopStep = stopAt > 0 ? args.value(stopAt + 1).toInt() : 0;
        installer.onSwapStep = [stopStep](int step) {
            if (step != stopStep)
                return;
            std::printf("SWAP %d\n", step);
            std::fflush(stdout);
            for (;;)
                std::this_thread::sleep_for(std::chrono::seconds(1));
        };
        bool announced = !args.contains(QStringLiteral("--announce-data"));
        installer.onDownloaded = [&announced](qint64) {
            if (announced)
                return;
            announced = true;
            std::puts("DATA");
            std::fflush(stdout);
        };
        installer.recover();
        HttpClient client;
        installer.install(client);
        std::puts("OK");
        return 0;
    } catch (const std::exception &e) {
        std::printf("ERROR %s\n", e.what());
        return 1;
    }
}
