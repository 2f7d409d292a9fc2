#include "environment/processmetrics.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QList>

#include <cmath>
#include <sys/resource.h>
#include <unistd.h>

namespace {

long pageSize()
{
    return sysconf(_SC_PAGESIZE);
}

// Resident bytes of the own process from /proc/self/statm; 0 on failure.
quint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    const long page = pageSize();
    if (fields.size() < 2 || page <= 0)
        return 0;
    bool ok = false;
    const quint64 pages = fields.at(1).toULongLong(&ok);
    return ok ? pages * quint64(page) : 0;
}

} // namespace

ProcessMetrics::ProcessMetrics() = default;

double ProcessMetrics::getCPUUsage()
{
    // RUSAGE_SELF covers every thread of the process, ended ones included.
    rusage usage {};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return 0.0;
    const qint64 cpuTime = TimeValToMicroseconds(usage.ru_utime) + TimeValToMicroseconds(usage.ru_stime);

    timeval wall {};
    if (gettimeofday(&wall, nullptr) != 0)
        return 0.0;
    const qint64 now = TimeValToMicroseconds(wall);

    if (m_lastSampleTime == 0) {
        m_lastSampleTime = now;
        m_lastCpuTime = cpuTime;
        return 0.0;
    }
    if (now == m_lastSampleTime)
        return 0.0;

    double usagePct = double(cpuTime - m_lastCpuTime) * 100.0 / double(now - m_lastSampleTime);
    usagePct = double(qint64(usagePct * 10.0)) / 10.0;
    m_lastSampleTime = now;
    m_lastCpuTime = cpuTime;
    if (usagePct > m_peakCPU)
        m_peakCPU = usagePct;
    return usagePct;
}

qint64 ProcessMetrics::getMemoryUsage()
{
    const qint64 mib = qint64(residentBytes() >> 20);
    if (mib > m_peakMemory)
        m_peakMemory = mib;
    return mib;
}

quint64 ProcessMetrics::getWorkingSetSize()
{
    return residentBytes();
}

bool ProcessMetrics::getWorkingSetKBytes(WorkingSetKBytes *ws)
{
    const quint64 resident = residentBytes();
    if (!ws || resident == 0)
        return false;
    ws->priv = resident / 1024;
    ws->shareable = 0;
    ws->shared = 0;
    return true;
}

bool ProcessMetrics::GetMemoryBytes(size_t *privateBytes, size_t *sharedBytes)
{
    if (!privateBytes && !sharedBytes)
        return true;

    // The kernel's per-process totals over all mappings.
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    if (!rollup.open(QIODevice::ReadOnly)) {
        qDebug() << "Invalid process";
        return false;
    }
    quint64 priv = 0;
    quint64 shared = 0;
    const QList<QByteArray> lines = rollup.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        const quint64 kb = parts.at(1).toULongLong();
        if (parts.at(0) == "Private_Clean:" || parts.at(0) == "Private_Dirty:")
            priv += kb * 1024;
        else if (parts.at(0) == "Shared_Clean:" || parts.at(0) == "Shared_Dirty:")
            shared += kb * 1024;
    }
    if (privateBytes)
        *privateBytes = size_t(priv);
    if (sharedBytes)
        *sharedBytes = size_t(shared);
    return true;
}

bool IsAddressInSharedRegion(quint64 address, int cpuType)
{
    switch (cpuType) {
    case kCpuTypeX86_64:
        return address - 0x7FF800000000ULL < 0x7FE000000ULL;
    case kCpuTypeI386:
        return address - 0x90000000ULL < 0x20000000ULL;
    default:
        return false;
    }
}

bool GetTaskInfo(pid_t task, TaskBasicInfo *info)
{
    if (task == 0 || !info)
        return false;
    const QString base = QStringLiteral("/proc/%1/").arg(task);

    QFile statm(base + QStringLiteral("statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> sizes = statm.readAll().simplified().split(' ');

    // utime and stime are fields 14 and 15; the name in field 2 may hold
    // spaces, so count from its closing parenthesis.
    QFile stat(base + QStringLiteral("stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray statText = stat.readAll();
    const qsizetype close = statText.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = statText.mid(close + 2).simplified().split(' ');

    const long page = pageSize();
    const long ticks = sysconf(_SC_CLK_TCK);
    if (sizes.size() < 2 || fields.size() < 13 || page <= 0 || ticks <= 0)
        return false;

    const auto toTimeval = [ticks](quint64 t) {
        timeval tv {};
        tv.tv_sec = time_t(t / quint64(ticks));
        tv.tv_usec = suseconds_t((t % quint64(ticks)) * 1000000 / quint64(ticks));
        return tv;
    };
    info->virtualSize = sizes.at(0).toULongLong() * quint64(page);
    info->residentSize = sizes.at(1).toULongLong() * quint64(page);
    info->userTime = toTimeval(fields.at(11).toULongLong());
    info->systemTime = toTimeval(fields.at(12).toULongLong());
    return true;
}

qint64 TimeValToMicroseconds(const timeval &tv)
{
    return qint64(tv.tv_sec) * 1000000 + qint64(tv.tv_usec);
}
