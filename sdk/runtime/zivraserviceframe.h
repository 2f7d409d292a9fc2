#pragma once

#include "runtime/zivraservicetypes.h"

#include <QObject>
#include <QReadWriteLock>
#include <QThread>

#include <atomic>
#include <utility>

// The fixed texts of one service.
struct ZivraServiceTexts
{
    const char *objectName; // object name of the service, e.g. "ZivraTaskService"
    const char *startLine; // e.g. "TASK SERVICE: Started."
    const char *shutdownLine; // e.g. "TASK SERVICE: Shutdown."
    const char *threadStopLine; // printf format with one %p for the thread, e.g. "TASK THREAD: Shutdown Thread (%p)"
    const char *sessionName; // name in the session's service list, e.g. "TaskService"
};

// The frame shared by every service that runs one worker on a thread of its
// own. The service (a QObject on the main thread) holds one frame by value;
// the frame owns the service lock, the service state, the QThread and the
// (non-owning) worker pointer, in that order.
//
// Service side:
//
//   static const ZivraServiceTexts kTexts = {"ZivraFooService", "FOO SERVICE: Started.",
//       "FOO SERVICE: Shutdown.", "FOO THREAD: Shutdown Thread (%p)", "FooService"};
//
//   ZivraFooService::ZivraFooService() : QObject(nullptr), m_frame(kTexts)
//   {
//       startThreads();
//       m_frame.markStarted(this);          // object name, start line, Started
//   }
//   ZivraFooService::~ZivraFooService()
//   {
//       stopThreads();
//       m_frame.markShutdown();              // shutdown line, Shutdown
//   }
//   void ZivraFooService::startThreads()
//   {
//       m_frame.startWorker([this](QThread *t) { return new ZivraFooThread(t, this); });
//   }
//   void ZivraFooService::stopThreads() { m_frame.stopWorker(); }
//   // out of line, where the worker's class is complete:
//   ZivraFooThread *ZivraFooService::worker() const { return m_frame.workerAs<ZivraFooThread>(); }
//   bool ZivraFooService::login() { emit signalLogin(); return true; }
//   void ZivraFooService::fooThreadState(ZivraThreadState s)   // on the worker thread
//   {
//       if (m_frame.report(s))
//           emit signalState(m_frame.state());
//   }
//
// Worker side (constructor, still on the creating thread):
//
//   ZivraFooThread::ZivraFooThread(QThread *thread, ZivraFooService *service) : QObject(nullptr), ...
//   {
//       ... build own data, register argument meta-types ...
//       ZivraServiceFrame::adoptWorker(this, thread);        // thread name, moveToThread
//       ZivraServiceFrame::connectLogin(service, this);      // signalLogin/Logout -> slotLogin/Logout, queued
//       ... connect own work signals, queued ...
//       ZivraServiceFrame::deleteWithThread(thread, this);   // finished -> deleteLater, last
//   }
//   void ZivraFooThread::slotLogin()
//   {
//       if (m_state == ThreadLoggedIn) return;
//       ... prepare work ...
//       m_state = ThreadLoggedIn;
//       ZivraServiceFrame::logThreadState("FOO THREAD: ", m_state);
//       m_service->fooThreadState(m_state);                 // direct call
//   }
//
// stopWorker() waits without a time-out: destroying a service blocks until
// the worker has returned from the slot it runs; the worker is deleted on its
// own thread as the thread finishes.
class ZivraServiceFrame
{
public:
    explicit ZivraServiceFrame(const ZivraServiceTexts &texts);
    // Stops a thread that is still running, so a forgotten stopWorker()
    // cannot destroy a running QThread.
    ~ZivraServiceFrame();

    ZivraServiceFrame(const ZivraServiceFrame &) = delete;
    ZivraServiceFrame &operator=(const ZivraServiceFrame &) = delete;

    // The service lock: recursive, held around starting and stopping the
    // worker and by operations a service adds.
    QReadWriteLock &lock() { return m_lock; }

    ZivraServiceState state() const { return m_state.load(); }
    void setState(ZivraServiceState state) { m_state.store(state); }

    QThread &thread() { return m_thread; }
    const ZivraServiceTexts &texts() const { return m_texts; }

    // Null before startWorker() and after stopWorker().
    QObject *worker() const { return m_worker; }
    template<class W>
    W *workerAs() const
    {
        return static_cast<W *>(m_worker);
    }

    // Under the lock: creates the worker with make(&thread), keeps the
    // pointer and starts the thread with InheritPriority.
    template<class Make>
    auto startWorker(Make &&make)
    {
        QWriteLocker locker(&m_lock);
        auto *worker = std::forward<Make>(make)(&m_thread);
        m_worker = worker;
        m_thread.start(QThread::InheritPriority);
        return worker;
    }

    // Under the lock: quit(), wait() without time-out, the thread stop line.
    void stopWorker();

    // End of the constructor: object name, start line, state Started.
    void markStarted(QObject *service);
    // End of the destructor: shutdown line, state Shutdown.
    void markShutdown();

    // The report step, run on the worker thread. Logged In / Logged Out set
    // the state and the session's list of logged-in services; any other
    // value changes nothing. Returns true when the service must emit
    // signalState(state()): after a change, unless the session is closing
    // or there is no live active session.
    bool report(ZivraThreadState state);

    // Worker helpers, called from the worker's constructor.
    static void adoptWorker(QObject *worker, QThread *thread);
    template<class Service, class Worker>
    static void connectLogin(Service *service, Worker *worker)
    {
        QObject::connect(service, &Service::signalLogin, worker, &Worker::slotLogin, Qt::QueuedConnection);
        QObject::connect(service, &Service::signalLogout, worker, &Worker::slotLogout, Qt::QueuedConnection);
    }
    static void deleteWithThread(QThread *thread, QObject *worker);
    // "<prefix><state name>." at info level.
    static void logThreadState(const char *prefix, ZivraThreadState state);

private:
    QReadWriteLock m_lock { QReadWriteLock::Recursive };
    std::atomic<ZivraServiceState> m_state { ServiceUninitialized };
    QThread m_thread;
    QObject *m_worker = nullptr;
    ZivraServiceTexts m_texts;
};
