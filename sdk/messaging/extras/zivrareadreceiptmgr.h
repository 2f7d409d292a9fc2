#pragma once

#include "messaging/pipeline/zivramsgsubscriber.h"
#include "switchboard/zivraapplicationstate.h"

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

public slots:
    void slotAppStateChange(ZivraApplicationState newState);

private:
    ZivraApplicationState m_appState = AppStateNotAvailable;
};

} // namespace ZivraCore
