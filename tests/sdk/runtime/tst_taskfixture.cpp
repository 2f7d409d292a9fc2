#include "tst_taskfixture.h"

#include "runtime/zivraruntime.h"
#include "runtime/zivrataskservice.h"
#include "runtime/zivrataskthread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSslConfiguration>
#include <QTemporaryDir>

namespace ZivraTest {

bool waitUntil(const std::function<bool()> &pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // No event loop runs here: deleteLater needs a hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(2);
    }
    return true;
}

void settle(int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

void drainTaskThread()
{
    ZivraTaskService *svc = ZivraCore::ZivraRuntime::taskSvc();
    if (svc && svc->worker())
        QMetaObject::invokeMethod(
            svc->worker(), []() {}, Qt::BlockingQueuedConnection);
    QCoreApplication::processEvents();
}

TaskEnvironment &TaskEnvironment::get()
{
    static TaskEnvironment environment;
    return environment;
}

TaskEnvironment::TaskEnvironment()
{
    // A home of our own: the runtime keeps its settings and data there.
    static QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("data"));
    QDir(home.path()).mkpath(QStringLiteral("config"));
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");

    m_server = std::make_unique<HttpsServer>();
    m_server->listen();

    // Trust the test server's certificate, as a pinned deployment would
    // trust its own CA; verification stays on.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(m_server->certificate().certificate);
    QSslConfiguration::setDefaultConfiguration(config);

    const QString base = m_server->baseUrl();
    ZivraCore::ZivraRuntime::init(1, QStringLiteral("Zivra"), QStringLiteral("ZivraTaskTest"), base, base, QString(),
                                  base, ZivraCore::ZivraRuntime::ZIVRA_ENV_ALPHA,
                                  ZivraCore::ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL,
                                  home.path() + QStringLiteral("/zivra"), true);
    ZivraCore::ZivraRuntime::initServices();
    // The policy object installs the process-wide TLS defaults (system CAs)
    // when it is created: trust the test server again on top of them.
    QSslConfiguration installed = QSslConfiguration::defaultConfiguration();
    installed.addCaCertificate(m_server->certificate().certificate);
    QSslConfiguration::setDefaultConfiguration(installed);
    qAddPostRoutine(&TaskEnvironment::tearDown);
}

void TaskEnvironment::tearDown()
{
    ZivraCore::ZivraRuntime::shutdown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    get().m_server.reset();
}

ZivraTaskService *TaskEnvironment::service() const
{
    return ZivraCore::ZivraRuntime::taskSvc();
}

bool TaskEnvironment::ensureLoggedIn()
{
    ZivraTaskService *svc = service();
    if (!svc)
        return false;
    if (!svc->isLoggedIn())
        svc->login();
    return waitUntil([svc]() { return svc->isLoggedIn(); });
}

bool TaskEnvironment::ensureLoggedOut()
{
    ZivraTaskService *svc = service();
    if (!svc)
        return false;
    if (svc->isLoggedIn())
        svc->logout();
    return waitUntil([svc]() { return !svc->isLoggedIn(); });
}

QUrl TaskEnvironment::url(const QString &path) const
{
    return QUrl(m_server->baseUrl() + path);
}

TestContext::TestContext(RequestType type, const QUrl &url, ZivraHttpRequest::ReqType reqType)
    : ZivraRequestContext(type, 42, nullptr)
    , reqType(reqType)
    , target(url)
{
    m_url = url;
}

bool TestContext::preCondition()
{
    if (!precondition)
        m_errorText = QStringLiteral("precondition refused");
    return precondition;
}

ZivraHttpRequest *TestContext::makeRequest()
{
    ++builds;
    if (!buildsRequest)
        return nullptr;
    auto *http = new ZivraHttpRequest(QHttpMultiPart::FormDataType, reqType);
    http->m_requestUrl = target;
    http->m_payload = payload;
    http->m_rawHeaders = rawHeaders;
    if (reqType == ZivraHttpRequest::MultipartPost) {
        http->addStringParameters(QStringLiteral("json_secure"), QStringLiteral("sealed"));
        http->addStringParameters(QStringLiteral("json_id"), QStringLiteral("id-1"));
    }
    assignHttpRequest(http);
    return http;
}

void TestContext::processResponse()
{
    ++responses;
    complete();
}

bool TestContext::processAbort(bool noRetry)
{
    ++aborts;
    lastNoRetry = noRetry;
    if (usesRetry && !retryRequest(noRetry))
        return false;
    complete();
    return true;
}

void TestContext::complete()
{
    completionThread = QThread::currentThread();
    emit signalRequestCompleted(this);
    ++completions;
}

} // namespace ZivraTest
