#include "util/zivrautil.h"

#include <QDebug>
#include <QMutexLocker>

namespace {

QString clockName()
{
    // By number: some enumerators of the older clock kinds are deprecated.
    switch (static_cast<int>(QElapsedTimer::clockType())) {
    case 0:
        return QStringLiteral("SYSTEM");
    case 1:
        return QStringLiteral("MONOTONIC");
    case 2:
        return QStringLiteral("TICK");
    case 3:
        return QStringLiteral("MACH");
    case 4:
        return QStringLiteral("PERFORMANCE");
    default:
        return QString();
    }
}

// An invalid timer has no start to measure from; it reads as 0 (and is
// started) instead of giving an undefined value.
qint64 elapsedOf(QElapsedTimer &timer)
{
    if (!timer.isValid()) {
        timer.start();
        return 0;
    }
    return timer.elapsed();
}

qint64 restartOf(QElapsedTimer &timer)
{
    if (!timer.isValid()) {
        timer.start();
        return 0;
    }
    return timer.restart();
}

} // namespace

qint64 ZivraProfileTimer::logTime(const QString &name, Command command, bool log)
{
    if (!ZivraUtil::profilingEnabled)
        return 0;

    QMutexLocker locker(&m_lock);
    const QString head = QStringLiteral("PROFILE TIME (") + name + QStringLiteral("):");

    switch (command) {
    case AppStart:
        m_appTimer.start();
        m_segmentTimer.start();
        qInfo().noquote().nospace() << head << " using " << clockName() << " CLOCK.";
        if (log)
            qInfo().noquote().nospace() << head << "  Total App Time = " << formatTime(0)
                                        << ", Segment Time = (Application Start)";
        return 0;
    case SegmentStart: {
        const qint64 app = elapsedOf(m_appTimer);
        if (log)
            qInfo().noquote().nospace() << head << "  App Elapsed Time = " << formatTime(app)
                                        << ", Segment Total Time = (Segment Start)";
        m_segmentTimer.start();
        return 0;
    }
    case SegmentElapsed: {
        const qint64 app = elapsedOf(m_appTimer);
        const qint64 segment = elapsedOf(m_segmentTimer);
        if (log)
            qInfo().noquote().nospace() << head << "  App Elapsed Time = " << formatTime(app)
                                        << ", Segment Elapsed Time = " << formatTime(segment);
        return segment;
    }
    case SegmentEnd: {
        const qint64 app = elapsedOf(m_appTimer);
        const qint64 segment = restartOf(m_segmentTimer);
        if (log)
            qInfo().noquote().nospace() << head << "  App Elapsed Time = " << formatTime(app)
                                        << ", Segment Total Time = " << formatTime(segment);
        return segment;
    }
    }
    return 0;
}

QString ZivraProfileTimer::formatTime(qint64 ms)
{
    const qint32 secs = static_cast<qint32>(ms / 1000);
    return QString::asprintf("%02d:%02d:%02d.%03d", secs / 3600, (secs / 60) % 60, secs % 60,
                             static_cast<int>(ms % 1000));
}
