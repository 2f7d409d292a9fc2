#pragma once

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

namespace ZivraTest {

// Collects every Qt log line (qDebug ... qCritical) from any thread while it
// lives, and still passes them on to the handler that was installed before.
// One capture at a time.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();

    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Each line as "<level>: <text>", level one of Debug, Info, Warning,
    // Critical, Fatal.
    QStringList lines() const;
    bool contains(const QString &text) const;
    // Lines holding `text`, in order.
    QStringList matching(const QString &text) const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);

    mutable QMutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace ZivraTest
