#include "runtime/zivrarequestmanager.h"

#include "net/zivrarequestcontext.h"

#include <QDebug>
#include <QMetaMethod>

namespace {

// The completion signal a counted request releases its place with: the
// most derived class's signalRequestCompleted.
QMetaMethod completionSignal(const ZivraRequestContext *context)
{
    const QMetaObject *meta = context->metaObject();
    for (int i = meta->methodCount() - 1; i >= 0; --i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal && method.name() == "signalRequestCompleted")
            return method;
    }
    return QMetaMethod();
}

bool isCountedType(int type)
{
    return type == ZivraRequestContext::ReqUserValidationUpdate || type == ZivraRequestContext::ReqUserProfileGet
        || type == ZivraRequestContext::ReqGetUserStatus;
}

} // namespace

ZivraRequestManager::ZivraRequestManager(QObject *owner, int networkManagers, int requestsPerManager)
    : QObject(owner)
    , m_owner(owner)
    , m_networkManagers(networkManagers)
    , m_requestsPerManager(requestsPerManager)
    , m_maxRunning(networkManagers * requestsPerManager)
{
    qInfo().noquote() << QStringLiteral("PENDING REQUESTS (cfg): ConfiguredNAM =  %1 , MaxRequestsPerNAM =  %2 , "
                                        "MaxConcurrentRequest =  %3 ")
                             .arg(m_networkManagers)
                             .arg(m_requestsPerManager)
                             .arg(m_maxRunning);
}

ZivraRequestManager::~ZivraRequestManager() = default;

bool ZivraRequestManager::isWaitingForNetwork(ZivraRequestContext *context)
{
    if (!context || !context->m_managed || context->m_isRetry)
        return false;

    if (m_running >= m_maxRunning) {
        m_queue.enqueue(context);
        qInfo().noquote() << QStringLiteral("PENDING REQUESTS (queued, %1): queued request, total %2 requests queued.")
                                 .arg(context->typeName())
                                 .arg(m_queue.size());
        return true;
    }

    if (isCountedType(context->m_requestType)) {
        const QMetaMethod signal = completionSignal(context);
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("slotCountedRequestDone()"));
        if (signal.isValid() && slot.isValid())
            connect(context, signal, this, slot, Qt::QueuedConnection);
        ++m_running;
    }

    qInfo().noquote() << QStringLiteral("PENDING REQUESTS (add, %1): total %2 requests remaining.")
                             .arg(context->typeName())
                             .arg(m_running);
    return false;
}

void ZivraRequestManager::slotCountedRequestDone()
{
    slotProcessRequestCompletion(qobject_cast<ZivraRequestContext *>(sender()));
}

void ZivraRequestManager::slotProcessRequestCompletion(ZivraRequestContext *request)
{
    Q_UNUSED(request);
    // A request admitted before a reset completes after it: the count starts
    // again from 0 and never goes below.
    if (m_running > 0)
        --m_running;
    qInfo().noquote() << QStringLiteral("PENDING REQUESTS (update): total %1 requests remaining.").arg(m_running);

    int free = m_maxRunning - m_running;
    while (free > 0 && !m_queue.isEmpty()) {
        ZivraRequestContext *next = m_queue.dequeue();
        if (!next)
            continue;
        --free;
        bool ran = false;
        QMetaObject::invokeMethod(m_owner, "slotMakeRequest", Qt::DirectConnection, Q_RETURN_ARG(bool, ran),
                                  Q_ARG(ZivraRequestContext *, next));
    }
}

void ZivraRequestManager::reset()
{
    m_running = 0;
    while (!m_queue.isEmpty()) {
        ZivraRequestContext *context = m_queue.dequeue();
        if (!context)
            continue;
        if (context->m_requestType == ZivraRequestContext::ReqUserValidationUpdate
            && !context->m_followUpTypes.isEmpty())
            context->m_requestType = context->m_followUpTypes.dequeue();
        // A send at its validation stage goes back to its creator untouched.
        if (context->m_requestType == ZivraRequestContext::ReqMessageSend)
            continue;
        context->m_networkError = QNetworkReply::NoError;
        context->m_apiCode = -100;
        context->m_errorText = QStringLiteral("Request aborted due to network reset/shutdown.");
        context->processAbort(true);
    }
}
