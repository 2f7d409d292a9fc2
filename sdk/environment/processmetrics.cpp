#include "environment/processmetrics.h"

#include <QFile>

#include <cmath>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

namespace {

qint64 toUs(const timeval &tv)
{
    return qint64(tv.tv_sec) * 1000000 + tv.tv_usec;
}

} // namespace

ProcessMetrics::ProcessMetrics() = default;

double ProcessMetrics::getCPUUsage()
{
    rusage usage {};
    timespec now {};
    if (getrusage(RUSAGE_SELF, &usage) != 0 || clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return 0.0;
    // RUSAGE_SELF counts every thread of the process, finished ones too.
    const qint64 cpuUs = toUs(usage.ru_utime) + toUs(usage.ru_stime);
    const qint64 wallUs = qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;

    double percent = 0.0;
    if (m_lastCpuUs >= 0 && wallUs > m_lastWallUs)
        percent = std::trunc(double(cpuUs - m_lastCpuUs) * 1000.0 / double(wallUs - m_lastWallUs)) / 10.0;
    m_lastCpuUs = cpuUs;
    m_lastWallUs = wallUs;
    if (percent > m_peakCPU)
        m_peakCPU = percent;
    return percent;
}

qint64 ProcessMetrics::getMemoryUsage()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    if (fields.size() < 2)
        return 0;
    bool ok = false;
    const qint64 pages = fields.at(1).toLongLong(&ok);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (!ok || pageSize <= 0)
        return 0;
    const qint64 mib = (pages * qint64(pageSize)) >> 20;
    if (mib > m_peakMemory)
        m_peakMemory = mib;
    return mib;
}
