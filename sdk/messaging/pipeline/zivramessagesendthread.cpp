#include "messaging/pipeline/zivramessagesendthread.h"

#include "messaging/messages/zivramessageresendmgr.h"
#include "messaging/pipeline/zivramessageservice.h"
#include "messaging/pipeline/zivrasendcontext.h"
#include "runtime/zivraserviceframe.h"

#include <QThread>

ZivraMessageSendThread::ZivraMessageSendThread(QThread *thread, ZivraMessageService *service)
    : ZivraMessageWorker(service, "MESSAGE SEND THREAD: ")
    , m_resendMgr(std::make_unique<ZivraMessageResendMgr>())
{
    ZivraServiceFrame::adoptWorker(this, thread);
    m_resendMgr->moveToThread(thread);
    connectService();
    connect(service, &ZivraMessageService::signalMessageSend, this, &ZivraMessageSendThread::slotMessageSendRequest,
            Qt::QueuedConnection);
    ZivraServiceFrame::deleteWithThread(thread, this);
}

ZivraMessageSendThread::~ZivraMessageSendThread() = default;

void ZivraMessageSendThread::slotMessageSendRequest(ZivraSendContext *context)
{
    if (!context)
        return;
    // Nothing here can deliver the message yet.
    failRequest(context, QStringLiteral("Message could not be sent, the send pipeline is not available."));
}
