#include "keys/zivraaccount.h"

#include "db/zivradbadapter.h"

#include <QDebug>

namespace ZivraCore {

ZivraAccount::ZivraAccount(QObject *parent)
    : ZivraDBObject(parent)
{ }

ZivraAccount::~ZivraAccount()
{
    // The tokens are credentials: do not leave them in freed memory.
    for (QString *s : { &m_ssoAccessToken, &m_ssoRefreshToken, &m_ssoIdToken }) {
        if (!s->isEmpty())
            s->fill(QChar(0));
    }
}

bool ZivraAccount::save()
{
    if (!ZivraDBObject::save())
        return false;
    // The account table belongs to the account store, which is not part of
    // this library yet: nothing is written, and the caller is told so.
    qWarning() << "ZivraAccount::save: no account store available, account not written.";
    return false;
}

void ZivraAccount::setSsoTokens(const QString &accessToken, const QString &refreshToken, const QString &idToken)
{
    m_ssoAccessToken = accessToken;
    m_ssoRefreshToken = refreshToken;
    m_ssoIdToken = idToken;
    setModified(true);
}

void ZivraAccount::setNeedsBackup(bool needsBackup)
{
    if (m_needsBackup == needsBackup)
        return;
    m_needsBackup = needsBackup;
    setModified(true);
}

void ZivraAccount::setConsentPopupTime(qint64 time)
{
    if (m_consentPopupTime == time)
        return;
    m_consentPopupTime = time;
    setModified(true);
}

void ZivraAccount::setComplianceBot(const QString &name, const QString &uname, const QByteArray &key)
{
    if (name.isEmpty() || uname.isEmpty() || key.isEmpty())
        return;
    bool changed = false;
    if (complianceBotName != name) {
        complianceBotName = name;
        changed = true;
    }
    if (complianceBotUname != uname) {
        complianceBotUname = uname;
        changed = true;
    }
    if (complianceBotKey != key) {
        complianceBotKey = key;
        changed = true;
    }
    if (!complianceBotEnabled) {
        complianceBotEnabled = true;
        changed = true;
    }
    if (!changed)
        return;
    qInfo() << "ZivraAccount: Setting compliance parameters";
    setChanged(true);
    save();
}

void ZivraAccount::disableComplianceBot()
{
    if (!complianceBotEnabled)
        return;
    complianceBotEnabled = false;
    setChanged(true);
    save();
}

bool ZivraAccount::setLastServerMSN(long long msn, bool force)
{
    // Larger jumps are logged: a server that skips that far is worth a look.
    constexpr long long largeJump = 200000000;
    if (!force) {
        if (msn == 0 || msn < m_lastServerMSN)
            return false;
        if (msn == m_lastServerMSN)
            return true;
        if (msn - m_lastServerMSN >= largeJump)
            qWarning() << "ZivraAccount::setLastServerMSN: large jump from" << m_lastServerMSN << "to" << msn;
    }
    m_lastServerMSN = msn;
    if (getId() != 1) {
        qWarning() << "ZivraAccount::setLastServerMSN: invalid account, nothing written.";
        return true;
    }
    ZivraDBAdapter::updateAccountLastServerMSN(msn);
    return true;
}

} // namespace ZivraCore
