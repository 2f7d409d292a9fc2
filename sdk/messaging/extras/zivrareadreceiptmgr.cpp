#include "messaging/extras/zivrareadreceiptmgr.h"

#include "environment/environmentmgr.h"

#include <QDebug>
#include <QJsonDocument>

#include "messaging/pipeline/zivramessageservice.h"
#include "runtime/zivraruntime.h"

namespace ZivraCore {

ZivraReadReceiptMgr::ZivraReadReceiptMgr()
    : ZivraMsgSubscriber(nullptr)
{
    // Built by the runtime after the message service: follow its state.
    if (ZivraMessageService *service = ZivraRuntime::msgSvc())
        connect(service, &ZivraMessageService::signalAppStateChange, this, &ZivraReadReceiptMgr::slotAppStateChange);
}

ZivraReadReceiptMgr::~ZivraReadReceiptMgr() = default;

bool ZivraReadReceiptMgr::isEnabled() const
{
    return m_enabled.load();
}

int ZivraReadReceiptMgr::processReadReceiptConfig(const QJsonObject &config, const QString &previousConfig)
{
    Q_UNUSED(previousConfig)
    const QJsonValue status = config.value(QStringLiteral("status"));
    if (!status.isDouble() || !config.contains(QStringLiteral("timestamp"))) {
        qWarning() << "ReadReceipt: Server responded with invalid / missing configuration information: code="
                   << status.toInt(-1);
        return -1;
    }
    setInterfaceStatus(status.toInt() != 0, QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact)));
    return 0;
}

void ZivraReadReceiptMgr::setInterfaceStatus(bool enabled, const QString &configText)
{
    if (m_enabled.exchange(enabled) == enabled)
        return;
    if (ZivraRuntime::m_initialized) {
        if (const QSharedPointer<EnvironmentMgr> env = ZivraRuntime::getEnvironmentMgr()) {
            env->setPrevReadReceiptConfig(configText, true);
            emit env->onRrInterfaceEnabledChanged();
        }
    }
}

void ZivraReadReceiptMgr::slotAppStateChange(ZivraApplicationState newState)
{
    m_appState = newState;
}

} // namespace ZivraCore
