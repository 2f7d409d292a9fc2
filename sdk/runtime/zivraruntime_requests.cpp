// Message sending with its MLS routing and TDF tags, requests with
// completion callbacks and their handles.

#include "runtime/zivraruntime.h"

#include "environment/environmentmgr.h"
#include "messaging/convos/zivraconvo.h"
#include "messaging/pipeline/zivramessageservice.h"
#include "messaging/pipeline/zivrasendcontext.h"
#include "net/zivrainitcallcontext.h"
#include "net/zivrarequestcontext.h"

#include <QJsonArray>

namespace ZivraCore {

namespace {

// API code with which a call start reports a content conflict.
constexpr qint32 kApiCodeConflict = 68;

bool succeeded(const ZivraRequestContext *context)
{
    return context->m_apiCode == 0 && context->m_status == 1;
}

void run(const std::function<void()> &callback)
{
    if (callback)
        callback();
}

} // namespace

bool ZivraRuntime::msgSvcSend(ZivraSendContext *context, bool flag)
{
    if (!context)
        return false;

    // A runtime that was never built has no environment manager and no
    // message service; building it here would run the start-up early.
    ZivraRuntime *runtime = existing();
    const QSharedPointer<EnvironmentMgr> environment = runtime ? runtime->m_environmentMgr : nullptr;
    if (!environment)
        return false;

    if (environment->tdfEnabled() && context->m_tdfTags.isEmpty()) {
        if (ZivraConvo *convo = context->convo()) {
            const QJsonArray tags = convo->tdfTags();
            if (tags != context->m_tdfTags)
                context->m_tdfTags = tags;
        }
    }

    const bool viaMls = environment->mlsServiceEnabled() && context->m_isMLS;
    if (viaMls && !context->m_followUpTypes.isEmpty())
        context->m_requestType = context->m_followUpTypes.dequeue();

    if (!m_initialized)
        return false;
    ZivraMessageService *service = runtime->m_msgSvc;
    if (!service)
        return false;
    return viaMls ? service->makeRequestMls(context, flag) : service->send(context, flag);
}

ZivraRuntime::RequestHandle<ZivraSendContext> ZivraRuntime::msgSvcSend(ZivraSendContext *context, QObject *receiver,
                                                                       std::function<void()> onSuccess,
                                                                       std::function<void()> onFailure)
{
    if (!context)
        return RequestHandle<ZivraSendContext>();

    QObject::connect(
        context, &ZivraSendContext::signalRequestCompleted, receiver,
        [context, onSuccess, onFailure](ZivraSendContext *) {
            run(succeeded(context) ? onSuccess : onFailure);
            context->deleteLater();
        },
        Qt::QueuedConnection);

    if (msgSvcSend(context, false))
        return RequestHandle<ZivraSendContext>(context);
    return RequestHandle<ZivraSendContext>();
}

template<>
ZivraRuntime::RequestHandle<ZivraInitCallContext>
ZivraRuntime::taskSvcMakeRequest<ZivraInitCallContext>(ZivraInitCallContext *context, QObject *receiver,
                                                       std::function<void()> onSuccess, std::function<void()> onFailure,
                                                       std::function<void()> onConflict)
{
    if (!context)
        return RequestHandle<ZivraInitCallContext>();

    QObject::connect(
        context, &ZivraInitCallContext::signalRequestCompleted, receiver,
        [context, onSuccess, onFailure, onConflict](ZivraInitCallContext *) {
            if (context->m_apiCode == kApiCodeConflict)
                run(onConflict ? onConflict : onFailure);
            else if (succeeded(context))
                run(onSuccess);
            else
                run(onFailure);
            context->deleteLater();
        },
        Qt::QueuedConnection);

    if (taskSvcMakeRequest(static_cast<ZivraRequestContext *>(context), false, 0))
        return RequestHandle<ZivraInitCallContext>(context);
    return RequestHandle<ZivraInitCallContext>();
}

template<class T>
void ZivraRuntime::RequestHandle<T>::cancel()
{
    T *context = m_context.data();
    if (!context)
        return;
    QObject::disconnect(context, &T::signalRequestCompleted, nullptr, nullptr);
    // The request runs to its end; the context then goes by itself.
    QObject::connect(context, &T::signalRequestCompleted, context, &QObject::deleteLater);
    m_context.clear();
}

template class ZivraRuntime::RequestHandle<ZivraSendContext>;
template class ZivraRuntime::RequestHandle<ZivraInitCallContext>;

} // namespace ZivraCore
