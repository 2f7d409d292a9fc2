#include "support/logcapture.h"

#include <QMutexLocker>

namespace ZivraTest {

namespace {
// Guards s_current against a capture ending while another thread logs.
QMutex s_lock;
LogCapture *s_current = nullptr;
QtMessageHandler s_forward = nullptr;

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "Debug";
    case QtInfoMsg:
        return "Info";
    case QtWarningMsg:
        return "Warning";
    case QtCriticalMsg:
        return "Critical";
    case QtFatalMsg:
        return "Fatal";
    }
    return "Debug";
}
} // namespace

LogCapture::LogCapture()
{
    QMutexLocker guard(&s_lock);
    Q_ASSERT(!s_current);
    s_current = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
    s_forward = m_previous;
}

LogCapture::~LogCapture()
{
    QMutexLocker guard(&s_lock);
    qInstallMessageHandler(m_previous);
    s_current = nullptr;
    s_forward = nullptr;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QtMessageHandler forward = nullptr;
    {
        QMutexLocker guard(&s_lock);
        if (LogCapture *capture = s_current) {
            QMutexLocker lock(&capture->m_mutex);
            capture->m_lines.append(QString::fromLatin1(levelName(type)) + QStringLiteral(": ") + message);
        }
        forward = s_forward;
    }
    if (forward)
        forward(type, context, message);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

bool LogCapture::contains(const QString &text) const
{
    return !matching(text).isEmpty();
}

QStringList LogCapture::matching(const QString &text) const
{
    QMutexLocker lock(&m_mutex);
    QStringList result;
    for (const QString &line : m_lines) {
        if (line.contains(text))
            result.append(line);
    }
    return result;
}

void LogCapture::clear()
{
    QMutexLocker lock(&m_mutex);
    m_lines.clear();
}

} // namespace ZivraTest
