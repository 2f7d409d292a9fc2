#include "environment/zivraplatform.h"

#include "util/zivrautil.h"

#include <QDebug>
#include <QSysInfo>

QString zivra_machine()
{
    const QString name = QSysInfo::machineHostName();
    return name == QLatin1String("localhost") ? QString() : name;
}

void zivra_powersetup()
{
    // This platform offers no sleep and wake registration to the process.
    qWarning() << "IORegisterForSystemPower failed";
}

void zivra_powernotification(unsigned int message)
{
    if (message == kIOMessageSystemHasPoweredOn) {
        ZivraUtil::iowillsleep = false;
        ZivraUtil::iowakingup = true;
    } else if (message == kIOMessageSystemWillSleep) {
        ZivraUtil::iowillsleep = true;
        ZivraUtil::iowakingup = false;
    }
}
