#include "messaging/extras/zivrareadreceiptmgr.h"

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

void ZivraReadReceiptMgr::slotAppStateChange(ZivraApplicationState newState)
{
    m_appState = newState;
}

} // namespace ZivraCore
