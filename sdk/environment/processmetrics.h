#pragma once

#include <QtGlobal>

// CPU and memory use of this process.
class ProcessMetrics
{
public:
    ProcessMetrics();

    // Percent since the previous call, one decimal; 0 on the first call.
    double getCPUUsage();
    // Resident memory in MiB; 0 when it cannot be read.
    qint64 getMemoryUsage();

    double m_peakCPU = 0.0;
    qint64 m_peakMemory = 0;

private:
    qint64 m_lastCpuUs = -1;
    qint64 m_lastWallUs = -1;
};
