#pragma once

#include "messaging/pipeline/zivramsgsubscriber.h"
#include "switchboard/zivraapplicationstate.h"

#include <QJsonObject>

#include <atomic>

namespace ZivraCore {

// The read-receipt manager: the message subscriber for read receipts. It
// follows the message service's application state.
class ZivraReadReceiptMgr : public ZivraMsgSubscriber
{
    Q_OBJECT

public:
    ZivraReadReceiptMgr();
    ~ZivraReadReceiptMgr() override;

    ZivraApplicationState appState() const { return m_appState; }

    // Whether read receipts are currently on.
    bool isEnabled() const;
    // Applies the interface status of a read-receipt configuration ("status",
    // "timestamp"); 0 when applied, -1 when invalid or incomplete.
    int processReadReceiptConfig(const QJsonObject &config, const QString &previousConfig);
    // Stores the configuration text and announces a changed status.
    void setInterfaceStatus(bool enabled, const QString &configText);

public slots:
    void slotAppStateChange(ZivraApplicationState newState);

private:
    ZivraApplicationState m_appState = AppStateNotAvailable;
    std::atomic<bool> m_enabled { false };
};

} // namespace ZivraCore
