#include "settings/zivraclientsettings.h"

#include "runtime/zivraruntime.h"
#include "settings/zivranetworkservers.h"
#include "settings/zivrasettings.h"

ZivraClientSettings::ZivraClientSettings(QObject *parent)
    : QObject(parent)
{ }

ZivraSettings *ZivraClientSettings::settings() const
{
    return ZivraSettings::settingsInstance.data();
}

ZivraNetworkServers *ZivraClientSettings::networkServers() const
{
    return ZivraCore::ZivraRuntime::networkServers();
}

bool ZivraClientSettings::rememberPassword() const
{
    ZivraSettings *store = settings();
    return store && store->value(QStringLiteral("rememberPassword")).toBool();
}

QString ZivraClientSettings::lastAttemptedUser() const
{
    ZivraSettings *store = settings();
    return store ? store->value(QStringLiteral("last_attempted_user")).toString() : QString();
}
