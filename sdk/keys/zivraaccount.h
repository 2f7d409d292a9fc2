#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "db/zivradbobject.h"

namespace ZivraCore {

// The signed-in account.
class ZivraAccount : public ZivraDBObject
{
    Q_OBJECT

public:
    explicit ZivraAccount(QObject *parent = nullptr);
    ~ZivraAccount() override;

    bool save() override;
    void ZivraDBObjectBase() override { }

    // Single sign-on tokens; the access token is the first one.
    void setSsoTokens(const QString &accessToken, const QString &refreshToken = QString(),
                      const QString &idToken = QString());
    QString getSsoAccessToken() const { return m_ssoAccessToken; }
    QString getSsoRefreshToken() const { return m_ssoRefreshToken; }
    QString getSsoIdToken() const { return m_ssoIdToken; }

    bool getNeedsBackup() const { return m_needsBackup; }
    void setNeedsBackup(bool needsBackup);

    // When the consent pop-up was last shown (seconds since the epoch).
    qint64 getConsentPopupTime() const { return m_consentPopupTime; }
    void setConsentPopupTime(qint64 time);

    // The changed flag is the persisted object's modified flag.
    bool isChanged() const { return isModified(); }
    void setChanged(bool changed) { setModified(changed); }

    // Encrypted session lock time.
    QByteArray sessionTimeout;

    // Compact JSON text of the policy summary (column envJson).
    QByteArray envJson;
    // Column prevReadReceiptConfig.
    QString prevReadReceiptConfig;
    // The last non-empty consent pop-up configuration (column storedConsentPopupConfig).
    QJsonObject storedConsentPopupConfig;
    // The stored data-retention bot.
    QString complianceBotName;
    QString complianceBotUname;
    QByteArray complianceBotKey;
    bool complianceBotEnabled = false;

    // Stores the bot when all three are non-empty; saves when anything changed.
    void setComplianceBot(const QString &name, const QString &uname, const QByteArray &key);
    // Switches the stored bot off.
    void disableComplianceBot();

    // The last server message sequence number. Without `force`, 0 and
    // values below the current one are refused (false) and the current one
    // changes nothing. A value taken is written to the account row only
    // when this is row 1; it is reported as set either way.
    bool setLastServerMSN(long long msn, bool force);

private:
    QString m_ssoAccessToken;
    QString m_ssoRefreshToken;
    QString m_ssoIdToken;
    bool m_needsBackup = false;
    qint64 m_consentPopupTime = 0;
    long long m_lastServerMSN = 0;
};

} // namespace ZivraCore
