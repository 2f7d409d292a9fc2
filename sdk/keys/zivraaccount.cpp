#include "keys/zivraaccount.h"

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

} // namespace ZivraCore
