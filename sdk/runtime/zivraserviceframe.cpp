#include "runtime/zivraserviceframe.h"

#include "keys/zivrasession.h"
#include "net/zivraservicestrings.h"

#include <QDebug>

ZivraServiceFrame::ZivraServiceFrame(const ZivraServiceTexts &texts)
    : m_texts(texts)
{
    zivraRegisterServiceTypes();
}

ZivraServiceFrame::~ZivraServiceFrame()
{
    if (m_thread.isRunning())
        stopWorker();
}

void ZivraServiceFrame::stopWorker()
{
    QWriteLocker locker(&m_lock);
    m_thread.quit();
    m_thread.wait();
    qInfo("%s", qPrintable(QString::asprintf(m_texts.threadStopLine, static_cast<void *>(&m_thread))));
    // Deleted on its own thread as the thread finished.
    m_worker = nullptr;
}

void ZivraServiceFrame::markStarted(QObject *service)
{
    service->setObjectName(QString::fromLatin1(m_texts.objectName));
    qInfo("%s", m_texts.startLine);
    setState(ServiceStarted);
}

void ZivraServiceFrame::markShutdown()
{
    qInfo("%s", m_texts.shutdownLine);
    setState(ServiceShutdown);
}

bool ZivraServiceFrame::report(ZivraThreadState state)
{
    const QString name = QString::fromLatin1(m_texts.sessionName);
    switch (state) {
    case ThreadLoggedIn:
        setState(ServiceLoggedIn);
        ZivraCore::ZivraSession::serviceLoggedIn(name);
        break;
    case ThreadLoggedOut:
        setState(ServiceLoggedOut);
        ZivraCore::ZivraSession::serviceLoggedOut(name);
        break;
    default:
        return false;
    }
    if (ZivraCore::ZivraSession::m_closingSession || ZivraCore::ZivraSession::m_activeSession.isNull())
        return false;
    return true;
}

void ZivraServiceFrame::adoptWorker(QObject *worker, QThread *thread)
{
    thread->setObjectName(QString::fromLatin1(worker->metaObject()->className()));
    worker->moveToThread(thread);
}

void ZivraServiceFrame::deleteWithThread(QThread *thread, QObject *worker)
{
    QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
}

void ZivraServiceFrame::logThreadState(const char *prefix, ZivraThreadState state)
{
    qInfo("%s%s.", prefix, qPrintable(threadStateString(state)));
}
