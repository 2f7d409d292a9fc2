#include "environment/zivrametricservice.h"

#include "environment/zivrametricsthread.h"
#include "keys/zivraappcontext.h"

#include <QDebug>

namespace {

const ZivraServiceTexts kTexts = { "ZivraMetricService", "METRICS SERVICE: Started.", "METRICS SERVICE: Shutdown.",
                                   "METRICS SERVICE: Shutdown Thread (%p)", "ZivraMetricService" };

} // namespace

ZivraMetricService::ZivraMetricService()
    : QObject(nullptr)
    , m_frame(kTexts)
{
    ZivraAppContext::createMetricsDir();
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
    qDebug() << "METRICS SERVICE: Start New thread";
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

bool ZivraMetricService::isLoggedIn() const
{
    const ZivraMetricsThread *worker = m_metricsThread;
    return worker && worker->state() == ThreadLoggedIn;
}

bool ZivraMetricService::reportWebSocketLatency(qint64 timeStamp, int latency)
{
    const bool loggedIn = isLoggedIn();
    if (loggedIn)
        emit signalWebSocketLatency(timeStamp, latency);
    return loggedIn;
}

void ZivraMetricService::metricThreadState(ZivraThreadState state)
{
    m_frame.report(state);
}
