// Start-up elapsed-time marks, process metrics, the tunnel flag and the
// session binding.

#include "runtime/zivraruntime.h"

#include "environment/environmentmgr.h"
#include "environment/processmetrics.h"
#include "net/zivrarequestcontext.h"

#include <QDebug>

namespace ZivraCore {

namespace {

// true restarts the timer; false records the mark once and logs it.
void markStep(bool start, QElapsedTimer &timer, qint64 &mark, const char *text)
{
    if (start) {
        timer.restart();
        return;
    }
    // A timer never started measures nothing.
    if (mark != 0 || !timer.isValid())
        return;
    mark = timer.elapsed();
    qInfo().noquote() << QLatin1String(text) + ZivraRequestContext::getElapsedString(mark);
}

} // namespace

void ZivraRuntime::setElapsedTimeStartup(bool start)
{
    markStep(start, m_startTimer, m_timeStartup, "RUNTIME: Benchmark Load Time (Gross Startup), Elapsed Time = ");
}

void ZivraRuntime::setElapsedTimeBoot(bool start)
{
    markStep(start, m_statTimer, m_timeBoot, "RUNTIME: Benchmark Load Time (Boot), Elapsed Time = ");
}

void ZivraRuntime::setElapsedTimeInit(bool start)
{
    markStep(start, m_statTimer, m_timeInit, "RUNTIME: Benchmark Load Time (Initialize), Elapsed Time = ");
}

void ZivraRuntime::setElapsedTimePreLogin(bool start)
{
    markStep(start, m_statTimer, m_timePreLogin, "RUNTIME: Benchmark Load Time (PreLogin), Elapsed Time = ");
}

void ZivraRuntime::setElapsedTimeLogin(long long elapsed)
{
    m_timeLogin = elapsed;
}

void ZivraRuntime::setElapsedTimePostLogin(bool start)
{
    markStep(start, m_statTimer, m_timePostLogin, "RUNTIME: Benchmark Load Time (PostLogin), Elapsed Time = ");
}

void ZivraRuntime::setElapsedTimeDbLoad(long long elapsed)
{
    m_timeLoad = elapsed;
}

void ZivraRuntime::setElapsedTimePostDbLoad(bool start)
{
    markStep(start, m_statTimer, m_timePostLoad, "RUNTIME: Benchmark Load Time (PostDatabase), Elapsed Time = ");
}

void ZivraRuntime::setElapsedTimeSwitchboardSync(bool start)
{
    markStep(start, m_statTimer, m_timeSwitchboardSync,
             "RUNTIME: Benchmark Load Time (Switchboard Sync), Elapsed Time = ");
}

void ZivraRuntime::setElapsedTimeUILogin(bool start)
{
    markStep(start, m_statTimer, m_timeUILogin, "RUNTIME: Benchmark Load Time (UI Login Setup), Elapsed Time = ");
}

void ZivraRuntime::setElapsedTimeUIDashboard(bool start)
{
    markStep(start, m_statTimer, m_timeUIDashboard,
             "RUNTIME: Benchmark Load Time (UI Dashboard Setup), Elapsed Time = ");
}

void ZivraRuntime::setElapsedTimeUISession(bool start)
{
    markStep(start, m_statTimer, m_timeUISession, "RUNTIME: Benchmark Load Time (UI Session Setup), Elapsed Time = ");
}

void ZivraRuntime::setElapsedTimeToWindowLaunch()
{
    if (m_timeToWindowLaunch != 0 || !m_startTimer.isValid())
        return;
    markStep(false, m_startTimer, m_timeToWindowLaunch,
             "RUNTIME: Benchmark Load Time (Window Launch), Elapsed Time = ");
}

QJsonObject ZivraRuntime::processMetrics()
{
    QJsonObject metrics;
    ZivraRuntime *runtime = existing();
    ProcessMetrics *process = runtime ? runtime->m_processMetrics : nullptr;
    if (!process)
        return metrics;
    metrics.insert(QStringLiteral("memory"), qint64(process->getMemoryUsage()));
    metrics.insert(QStringLiteral("peakMemory"), qint64(process->m_peakMemory));
    metrics.insert(QStringLiteral("cpu"), process->getCPUUsage());
    metrics.insert(QStringLiteral("peakCpu"), process->m_peakCPU);
    return metrics;
}

void ZivraRuntime::resetProcessMetrics()
{
    ZivraRuntime *runtime = existing();
    if (ProcessMetrics *process = runtime ? runtime->m_processMetrics : nullptr) {
        process->m_peakCPU = 0.0;
        process->m_peakMemory = 0;
    }
}

bool ZivraRuntime::isTunnelInProgress()
{
    return m_tunnelInProgress;
}

void ZivraRuntime::setTunnelInProgress(bool inProgress)
{
    m_tunnelInProgress = inProgress;
    qInfo().noquote() << QStringLiteral("Hoxa:: setTunnelInProgress called: ")
            + (inProgress ? QStringLiteral("true") : QStringLiteral("false"));
}

void ZivraRuntime::setSession(ZivraSession *session)
{
    ZivraRuntime *runtime = existing();
    if (const QSharedPointer<EnvironmentMgr> environment = runtime ? runtime->m_environmentMgr : nullptr)
        environment->setSession(session);
}

} // namespace ZivraCore
