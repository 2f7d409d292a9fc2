#pragma once

#include <QtGlobal>

#include <sys/time.h>
#include <sys/types.h>

// CPU and memory use of this process, with their peaks.
class ProcessMetrics
{
public:
    struct WorkingSetKBytes
    {
        quint64 priv = 0;
        quint64 shareable = 0;
        quint64 shared = 0;
    };

    ProcessMetrics();

    // Percent of one core since the previous call, cut to one decimal; 0 on the
    // first call and when no time has passed.
    double getCPUUsage();
    // Resident memory in MiB; 0 when it cannot be read.
    qint64 getMemoryUsage();
    // Resident memory in bytes; 0 when it cannot be read.
    quint64 getWorkingSetSize();
    bool getWorkingSetKBytes(WorkingSetKBytes *ws);
    // Resident private and shared bytes; either pointer may be null.
    bool GetMemoryBytes(size_t *privateBytes, size_t *sharedBytes);

    qint64 m_lastSampleTime = 0; // wall clock, microseconds since the epoch
    double m_peakCPU = 0.0;
    qint64 m_lastCpuTime = 0; // microseconds
    qint64 m_peakMemory = 0; // MiB
};

// CPU types for IsAddressInSharedRegion (the kernel's numbering).
constexpr int kCpuTypeI386 = 7;
constexpr int kCpuTypeX86_64 = 0x01000007;

// Basic figures of a process (Linux: from /proc/<pid>).
struct TaskBasicInfo
{
    quint64 virtualSize = 0;
    quint64 residentSize = 0;
    timeval userTime {};
    timeval systemTime {};
};

bool IsAddressInSharedRegion(quint64 address, int cpuType);
// False for a null task (0) or a failed query.
bool GetTaskInfo(pid_t task, TaskBasicInfo *info);
qint64 TimeValToMicroseconds(const timeval &tv);
