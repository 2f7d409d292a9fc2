#pragma once

#include <QList>
#include <QString>

// Figures of the machine and of the application's use of the disk. Stateless;
// every operation may run on any thread (the folder walks never on the UI thread).
class SystemMetrics
{
public:
    struct SystemInfo
    {
        struct Memory
        {
            quint64 total = 0;
            quint64 used = 0;
            quint64 available = 0;
        };
        struct Storage
        {
            quint64 total = 0;
            quint64 used = 0;
            quint64 available = 0;
        };

        QString os;
        QString device;
        QString path;
        Memory memory;
        Storage storage;
        bool memoryValid = false;
        bool storageValid = false;
    };

    struct DirectorySize
    {
        QString metricName;
        qint64 sizeBytes = 0;
    };

    static SystemInfo getSystemInfo();
    // The path with "/<user>/" in place of the user's name.
    static QString sanitizePath(const QString &path);
    static bool getSystemMemoryInfo(SystemInfo::Memory &memory);
    static bool getSystemStorageInfo(SystemInfo::Storage &storage);
    static QString formatBytes(qint64 bytes);
    // Bytes of the local database file and its companion files.
    static qint64 getDatabaseSize();
    static QList<DirectorySize> getDirectorySizes();
    // Measures the database, the disk and the folders and queues them as a
    // local-storage metrics event. Walks folders: never on the UI thread.
    static void sendStorageMetrics();
};
