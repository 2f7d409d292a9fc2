#include "environment/zivrametricservice.h"

#include "environment/zivrametricsthread.h"
#include "keys/zivraappcontext.h"

namespace {

const ZivraServiceTexts kTexts = { "ZivraMetricService", "METRICS SERVICE: Started.", "METRICS SERVICE: Shutdown.",
                                   "METRICS THREAD: Shutdown Thread (%p)", "MetricService" };

} // namespace

ZivraMetricService::ZivraMetricService()
    : QObject(nullptr)
    , m_frame(kTexts)
{
    QDir *metrics = ZivraAppContext::getMetricsDir();
    if (!metrics->path().isEmpty())
        QDir().mkpath(metrics->path());
    startThreads();
    m_frame.markStarted(this);
    login();
}

ZivraMetricService::~ZivraMetricService()
{
    stopThreads();
    m_frame.markShutdown();
}

void ZivraMetricService::startThreads()
{
    m_metricsThread = m_frame.startWorker([this](QThread *t) { return new ZivraMetricsThread(t, this); });
}

void ZivraMetricService::stopThreads()
{
    m_metricsThread = nullptr;
    m_frame.stopWorker();
}

bool ZivraMetricService::login()
{
    emit signalLogin();
    return true;
}

bool ZivraMetricService::logout()
{
    emit signalLogout();
    return true;
}

void ZivraMetricService::metricsThreadState(ZivraThreadState state)
{
    if (m_frame.report(state))
        emit signalState(m_frame.state());
}
