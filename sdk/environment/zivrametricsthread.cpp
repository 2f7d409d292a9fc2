#include "environment/zivrametricsthread.h"

#include "environment/zivrametricservice.h"
#include "keys/zivraappcontext.h"
#include "runtime/zivraserviceframe.h"

#include <QDebug>
#include <QFile>

ZivraMetricsThread::ZivraMetricsThread(QThread *thread, ZivraMetricService *service)
    : QObject(nullptr)
    , m_service(service)
{
    ZivraServiceFrame::adoptWorker(this, thread);
    ZivraServiceFrame::connectLogin(service, this);
    ZivraServiceFrame::deleteWithThread(thread, this);
}

ZivraMetricsThread::~ZivraMetricsThread() = default;

QString ZivraMetricsThread::metricsDatabasePath()
{
    return ZivraAppContext::getMetricsDir()->filePath(QStringLiteral("metrics.db"));
}

void ZivraMetricsThread::slotLogin()
{
    if (m_state == ThreadLoggedIn)
        return;
    m_state = ThreadLoggedIn;
    ZivraServiceFrame::logThreadState("METRICS THREAD: ", m_state);
    m_service->metricsThreadState(m_state);
}

void ZivraMetricsThread::slotLogout()
{
    if (m_state != ThreadLoggedIn)
        return;
    m_state = ThreadLoggedOut;
    ZivraServiceFrame::logThreadState("METRICS THREAD: ", m_state);
    m_service->metricsThreadState(m_state);
}

void ZivraMetricsThread::closeAndDeleteMetricDatabase()
{
    if (m_state != ThreadLoggedIn)
        return;
    qDebug() << "METRICS DATABASE: closeAndDeleteMetricDatabase";
    const QString path = metricsDatabasePath();
    for (const char *suffix : { "", "-journal", "-wal", "-shm" })
        QFile::remove(path + QLatin1String(suffix));
}
