#include "sdk/zivraclientsdkabstractui.h"

#include "runtime/zivradatabaseservice.h"
#include "runtime/zivraruntime.h"
#include "runtime/zivrataskservice.h"

#include <QDebug>
#include <QVariant>

using ZivraCore::ZivraRuntime;

ZivraClientSDKAbstractUI::ZivraClientSDKAbstractUI(QObject *parent)
    : QObject(parent)
{ }

ZivraClientSDKAbstractUI::~ZivraClientSDKAbstractUI() = default;

void ZivraClientSDKAbstractUI::connectServices()
{
    if (ZivraTaskService *tasks = ZivraRuntime::taskSvc())
        connect(tasks, &ZivraTaskService::signalNeedProxySettings, this,
                &ZivraClientSDKAbstractUI::slotNeedProxySettings, Qt::UniqueConnection);
    if (ZivraDatabaseService *db = ZivraRuntime::dbSvc())
        connect(db, &ZivraDatabaseService::signalDbCorruptionNotify, this, &ZivraClientSDKAbstractUI::slotShowDbError,
                Qt::UniqueConnection);
}

void ZivraClientSDKAbstractUI::slotNeedProxySettings()
{
    qInfo() << "NEED TO GET PROXY SETTINGS";
    emit signalProxySettingsRequested();
}

bool ZivraClientSDKAbstractUI::slotShowDbError()
{
    QObject *root = qmlRoot();
    if (!root)
        return false;
    if (!m_logsArchived) {
        m_logsArchived = true;
        m_archivePath = archiveLogs();
        if (m_archivePath.isEmpty())
            qWarning() << "DATABASE CORRUPTION DETECTED: Could not archive logs.";
        else
            qInfo() << "DATABASE CORRUPTION DETECTED: Successfully archived logs.";
    }
    if (!m_dbCorrupt) {
        m_dbCorrupt = true;
        emit dbCorruptChanged();
    }
    ZivraRuntime::swbSvcLogout(0);
    QMetaObject::invokeMethod(root, "showDbErrorScreen", Q_ARG(QVariant, QVariant(m_archivePath)));
    return true;
}
