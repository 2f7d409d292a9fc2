#include "net/zivrajobcontext.h"

#include "runtime/zivraruntime.h"
#include "runtime/zivrataskservice.h"

ZivraJobContext::ZivraJobContext(JobType type)
    : QObject(nullptr)
    , m_jobType(type)
{ }

ZivraJobContext::~ZivraJobContext() = default;

QString ZivraJobContext::asString(int type)
{
    switch (type) {
    case MsgDownloadJob:
        return QStringLiteral("MSG DOWNLOAD JOB");
    case ProfileDownloadJob:
        return QStringLiteral("PROFILE DOWNLOAD JOB");
    default:
        return QStringLiteral("Unknown");
    }
}

QString ZivraJobContext::getElapsedString(long long ms)
{
    return QString::asprintf("%02lld:%02lld:%02lld.%03lld", ms / 3600000, (ms / 60000) % 60, (ms / 1000) % 60,
                             ms % 1000);
}

QString ZivraJobContext::status() const
{
    return QStringLiteral("(%1 of %2, errors = %3)").arg(m_completed).arg(m_total).arg(m_errors);
}

bool ZivraJobContext::processAbort(bool noRetry)
{
    Q_UNUSED(noRetry);
    return true;
}

void ZivraJobContext::slotProcessDeferredTask()
{
    if (ZivraTaskService *service = ZivraCore::ZivraRuntime::taskSvc())
        service->makeRequest(this, m_deleteWhenDone, 0);
    else
        deleteLater();
}
