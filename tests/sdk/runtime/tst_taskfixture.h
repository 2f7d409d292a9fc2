#pragma once

#include "net/zivrahttprequest.h"
#include "net/zivrarequestcontext.h"
#include "servers/zivrahttpsserver.h"

#include <QAtomicInt>
#include <QMap>
#include <QString>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

class ZivraTaskService;

namespace ZivraTest {

// Processes events until pred holds; the deadline only keeps a broken test
// from hanging.
bool waitUntil(const std::function<bool()> &pred, int timeoutMs = 30000);
// Lets queued work of the main thread and of the task thread run.
void settle(int rounds = 20);
// Returns once the task thread has finished the slot it is running.
void drainTaskThread();

// The runtime of the process, started once with its services, and the
// loopback server the requests go to. The client trusts the server through
// the CA list of the default TLS configuration the requests use.
class TaskEnvironment
{
public:
    static TaskEnvironment &get();

    HttpsServer &server() { return *m_server; }
    ZivraTaskService *service() const;
    // Logs the task service in (when needed) and waits for it.
    bool ensureLoggedIn();
    bool ensureLoggedOut();

    QUrl url(const QString &path) const;

private:
    TaskEnvironment();
    // Runs while the application object is being destroyed: the services
    // and their network threads must not outlive it.
    static void tearDown();

    std::unique_ptr<HttpsServer> m_server;
};

// A request with a configurable body and behaviour; counts what the engine
// did with it. Fields are written on the engine's thread and read after
// completion.
class TestContext : public ZivraRequestContext
{
    Q_OBJECT

public:
    TestContext(RequestType type, const QUrl &url, ZivraHttpRequest::ReqType reqType = ZivraHttpRequest::JsonPost);

    bool preCondition() override;
    ZivraHttpRequest *makeRequest() override;
    void processResponse() override;
    bool processAbort(bool noRetry) override;

    // Behaviour.
    bool precondition = true;
    bool buildsRequest = true;
    bool usesRetry = true;
    ZivraHttpRequest::ReqType reqType;
    QUrl target;
    QByteArray payload = QByteArrayLiteral("{\"q\":1}");
    QMap<QString, QString> rawHeaders;

    // What happened.
    std::atomic<int> completions { 0 };
    std::atomic<int> responses { 0 };
    std::atomic<int> aborts { 0 };
    std::atomic<int> builds { 0 };
    std::atomic<bool> lastNoRetry { false };
    std::atomic<QThread *> completionThread { nullptr };

signals:
    void signalRequestCompleted(TestContext *context);

private:
    void complete();
};

} // namespace ZivraTest
