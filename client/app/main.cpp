#include "app/zivraclientmain.h"

#include <QGuiApplication>

bool isVERSIONDEBUG()
{
    return false;
}

int zivraClientMain(int argc, char *argv[])
{
    // The core SDK and the application controller are not wired in yet:
    // the entry only brings up the application object.
    QGuiApplication app(argc, argv);
    return 0;
}
