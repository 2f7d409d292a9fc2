#include "environment/environmentmgr.h"

#include "environment/zivralogger.h"
#include "keys/zivraaccount.h"
#include "keys/zivrasession.h"
#include "messaging/pipeline/zivrasendcontext.h"
#include "messaging/users/zivrauser.h"
#include "net/jwt.h"
#include "runtime/zivraruntime.h"
#include "util/zivrautil.h"

#include <QDebug>
#include <QMutexLocker>
#include <QRegularExpression>

using ZivraCore::ZivraRuntime;

namespace {

// Bot keys are usually hex and compared without regard to case; Base64 or
// PEM keys are case-sensitive and must be kept as given.
QString normaliseBotKey(const QString &key)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]+$"));
    return hex.match(key).hasMatch() ? key.toLower() : key;
}

} // namespace

bool EnvironmentMgr::setComplianceBot(const QString &name, const QString &uname, const QString &key, bool enabled,
                                      bool persist, const QString &networkId)
{
    QMutexLocker apply(&m_applyMutex);

    QString network = networkId;
    if (network.isEmpty()) {
        if (ZivraCore::ZivraSession *bound = session())
            network = bound->getNetworkId();
    }

    if (ZivraRuntime::m_clientType != ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE) {
        const QString expected = QStringLiteral("compliance_") + network + QStringLiteral("_bot");
        if (!name.isEmpty() && name != expected) {
            qCritical() << "DATA RETENTION:" << ZivraLogger::redacted(name) << "isn't a valid bot for this network"
                        << ZivraLogger::redacted(network);
            emit signalComplianceBotInvalidName();
            return false;
        }
    }

    bool on;
    bool complete;
    {
        QMutexLocker locker(&m_mutex);
        m_complianceBotName = name.toLower();
        m_complianceBotKey = normaliseBotKey(key);
        m_complianceBotUname = uname.toLower();
        m_complianceBotEnabled = enabled;
        m_complianceBotPersist = persist;
        on = m_mlsServiceStatus == MlsServiceOn;
        complete = !m_complianceBotName.isEmpty() && !m_complianceBotKey.isEmpty() && !m_complianceBotUname.isEmpty();
    }

    setLegacyComplianceBot();
    if (on && persist)
        emit signalDataRetentionUpdate(enabled && complete);
    return true;
}

bool EnvironmentMgr::setLegacyComplianceBot()
{
    QMutexLocker apply(&m_applyMutex);

    QString name, key, uname;
    bool enabled, persist;
    QPointer<ZivraCore::ZivraSession> bound;
    {
        QMutexLocker locker(&m_mutex);
        name = m_complianceBotName;
        key = m_complianceBotKey;
        uname = m_complianceBotUname;
        enabled = m_complianceBotEnabled;
        persist = m_complianceBotPersist;
        bound = m_session;
    }
    const bool complete = !name.isEmpty() && !key.isEmpty() && !uname.isEmpty();

    if (bound) {
        if (ZivraCore::ZivraAccount *account = bound->getAccount()) {
            const QString storedKey = QString::fromUtf8(account->complianceBotKey);
            if (!storedKey.isEmpty() && !key.isEmpty() && normaliseBotKey(storedKey) != key)
                qCritical() << "DATA RETENTION: bot key changed from" << ZivraLogger::redacted(storedKey) << "to"
                            << ZivraLogger::redacted(key);
            if (persist) {
                if (complete)
                    account->setComplianceBot(name, uname, key.toUtf8());
                else
                    account->disableComplianceBot();
            }
        }
        if (enabled) {
            ZivraCore::ZivraUser::configureComplianceUser(name, key, uname, bound.data());
            if (ZivraUtil::getUserInfoVersion() >= 2)
                JWT::checkAndUploadAttestation(uname, key, this);
        } else {
            ZivraSendContext::setCompliance(nullptr);
        }
    }

    if (persist && complete) {
        qInfo() << "Compliance bot configured, show compliance bot popup";
        emit signalComplianceBotFirstSet();
    }
    emit signalComplianceConfigValidChanged();
    return true;
}

void EnvironmentMgr::loadComplianceFromZivraAccount()
{
    QMutexLocker apply(&m_applyMutex);
    QString name, uname, key;
    bool enabled = false;
    bool load = false;
    {
        QMutexLocker locker(&m_mutex);
        ZivraCore::ZivraAccount *account = m_session ? m_session->getAccount() : nullptr;
        if (m_complianceBotName.isEmpty() && account) {
            load = true;
            name = account->complianceBotName;
            uname = account->complianceBotUname;
            key = QString::fromUtf8(account->complianceBotKey);
            enabled = account->complianceBotEnabled;
        }
    }
    if (load)
        setComplianceBot(name, uname, key, enabled, false, QString());
    if (isComplianceConfigValid())
        emit signalComplianceConfigValidChanged();
}

void EnvironmentMgr::clearCompliance()
{
    {
        QMutexLocker locker(&m_mutex);
        m_complianceBotName.clear();
        m_complianceBotKey.clear();
        m_complianceBotUname.clear();
    }
    emit signalComplianceConfigValidChanged();
}

void EnvironmentMgr::callAttestation()
{
    QString uname, key;
    {
        QMutexLocker locker(&m_mutex);
        if (!m_complianceBotEnabled)
            return;
        uname = m_complianceBotUname;
        key = m_complianceBotKey;
    }
    if (ZivraUtil::getUserInfoVersion() >= 2)
        JWT::checkAndUploadAttestation(uname, key, this);
}

bool EnvironmentMgr::isComplianceConfigValid() const
{
    QMutexLocker locker(&m_mutex);
    return !m_complianceBotName.isEmpty() && !m_complianceBotKey.isEmpty() && !m_complianceBotUname.isEmpty();
}

QString EnvironmentMgr::complianceBotKey() const
{
    QMutexLocker locker(&m_mutex);
    return m_complianceBotEnabled ? m_complianceBotKey : QString();
}

QString EnvironmentMgr::complianceBotName() const
{
    QMutexLocker locker(&m_mutex);
    return m_complianceBotName;
}

QString EnvironmentMgr::complianceBotUname() const
{
    QMutexLocker locker(&m_mutex);
    return m_complianceBotUname;
}

bool EnvironmentMgr::complianceBotEnabled() const
{
    QMutexLocker locker(&m_mutex);
    return m_complianceBotEnabled;
}
