#include "onboarding/zivralogincontext.h"

#include "runtime/zivraruntime.h"

std::atomic<bool> ZivraLoginContext::m_logoffRequested = false;

namespace {

void wipe(QString &secret)
{
    secret.fill(QChar(u'\0'));
    secret.clear();
}

} // namespace

ZivraLoginContext::ZivraLoginContext(ZivraCore::ZivraSession *session, const QString &userName, const QString &password,
                                     const QString &code, int clientVersion)
    : ZivraRequestContext(ReqUserLogin, 0, session)
    , m_userName(userName)
    , m_password(password)
    , m_code(code)
    , m_clientVersion(clientVersion)
{ }

ZivraLoginContext::~ZivraLoginContext()
{
    wipe(m_password);
    wipe(m_code);
}

void ZivraLoginContext::complete()
{
    emit signalRequestCompleted(this);
}

int ZivraLoginContext::loginInit()
{
    // Opening the account's database and session comes with the account
    // subsystem; until then the login cannot go ahead.
    m_status = 0;
    m_errorText = QStringLiteral("Login is not available.");
    return 0;
}

void ZivraLoginContext::loginChangePasswordRegister()
{
    m_status = 0;
    m_errorText = QStringLiteral("Change password registration is not available.");
    complete();
}

void ZivraLoginContext::initSession()
{
    ZivraCore::ZivraRuntime::setSession(m_session);
}

ZivraHttpRequest *ZivraLoginContext::makeRequest()
{
    ZivraCore::ZivraRuntime::setElapsedTimePreLogin(false);
    return nullptr;
}

void ZivraLoginContext::processResponse()
{
    ZivraCore::ZivraRuntime::setElapsedTimeLogin(m_elapsed.isValid() ? m_elapsed.elapsed() : 0);
    ZivraCore::ZivraRuntime::setElapsedTimePostLogin(true);
    // The login answer is not read yet: the login ends as failed.
    m_status = 0;
    if (m_errorText.isEmpty())
        m_errorText = QStringLiteral("Login is not available.");
    complete();
}

bool ZivraLoginContext::processAbort(bool noRetry)
{
    const bool finished = retryRequest(noRetry);
    if (finished)
        complete();
    return finished;
}
