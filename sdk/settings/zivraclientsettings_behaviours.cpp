#include "settings/zivraclientsettings.h"

#include "environment/environmentmgr.h"
#include "environment/zivralogger.h"
#include "keys/zivraappcontext.h"
#include "keys/zivracryptointerface.h"
#include "keys/zivrasession.h"
#include "messaging/messages/zivramessageresendmgr.h"
#include "net/zivraconfirmtwofactor.h"
#include "net/zivragetqrcode.h"
#include "runtime/zivraruntime.h"
#include "settings/zivranetworkservers.h"
#include "settings/zivraownerfile_p.h"
#include "settings/zivrasettings.h"
#include "tunnel/hoxavendorregistrationservice.h"

#include <QDebug>
#include <QSettings>

using ZivraCore::ZivraRuntime;
using ZivraCore::ZivraSession;

namespace {

QString preferencesPath()
{
    return ZivraSettingsFile::ownerOnly(ZivraAppContext::getFilePath(QStringLiteral("preferences")));
}

// The signed-in session's local storage context; null without one.
ZivraCryptoInterfaceContext *localContext()
{
    if (ZivraSession::m_activeSession.isNull())
        return nullptr;
    ZivraCryptoInterfaceContext *ctx = ZivraSession::_ctx;
    return ctx && ctx->hasLocalStorageKey() ? ctx : nullptr;
}

const char *boolText(bool flag)
{
    return flag ? "true" : "false";
}

const QString kDefaultWebViewAddress = QStringLiteral("qrc:/index.html");

// Every two-factor request ends in exactly one completion: one the task
// service does not take completes here, as a failure.
void sendOrFail(ZivraRequestContext *request)
{
    if (ZivraRuntime::taskSvcMakeRequest(request, false, 0))
        return;
    request->m_status = 0;
    request->m_errorText = QStringLiteral("Request not sent.");
    request->processAbort(true);
}

} // namespace

// ---------------------------------------------------------------- two-factor authentication

void ZivraClientSettings::set2FAEnabled(bool flag)
{
    EnvironmentMgr *env = policy();
    if (env && flag == bool(env->isEnabled2FA())) {
        emit is2FAEnabledChanged(true, QStringLiteral("EQUAL"));
        return;
    }

    if (flag) {
        auto *request = new ZivraGetQRCode(ZivraSession::m_activeSession.data(), 0);
        connect(request, &ZivraGetQRCode::signalRequestCompleted, this, [this](ZivraGetQRCode *context) {
            const QString secret = context->secret();
            if (context->succeeded() && !secret.isEmpty()) {
                if (EnvironmentMgr *mgr = policy())
                    mgr->setEnabled2FA(true, true);
                setIsAutoLoginCheckEnable(false);
                emit is2FAEnabledChanged(false, secret);
            } else {
                emit is2FAEnabledChanged(true, QStringLiteral("GetQRCode"));
            }
            context->deleteLater();
        });
        sendOrFail(request);
        return;
    }

    if (env)
        env->setEnabled2FA(false, true);
    setIsAutoLoginCheckEnable(true);
    emit is2FAEnabledChanged(false, QString());
}

void ZivraClientSettings::set2FAActive(bool flag, const QString &code)
{
    EnvironmentMgr *env = policy();
    if (env && flag == bool(env->isActive2FA())) {
        emit is2FAActiveChanged(true);
        return;
    }

    auto *request = new ZivraConfirmTwoFactor(ZivraSession::m_activeSession.data(), code, !flag, 0);
    if (flag) {
        connect(request, &ZivraConfirmTwoFactor::signalRequestCompleted, this, [this](ZivraConfirmTwoFactor *context) {
            if (context->succeeded()) {
                setAutoLoginEnabled(false);
                if (EnvironmentMgr *mgr = policy())
                    mgr->setActive2FA(true, true);
                emit is2FAActiveChanged(false);
            } else {
                set2FAEnabled(false);
                emit is2FAActiveChanged(true);
            }
            context->deleteLater();
        });
    } else {
        connect(request, &ZivraConfirmTwoFactor::signalRequestCompleted, this, [this](ZivraConfirmTwoFactor *context) {
            if (context->succeeded()) {
                set2FAEnabled(false);
                if (EnvironmentMgr *mgr = policy())
                    mgr->setActive2FA(false, true);
                emit is2FAActiveChanged(false);
            } else {
                emit is2FAActiveChanged(true);
            }
            context->deleteLater();
        });
    }
    sendOrFail(request);
}

// ---------------------------------------------------------------- sign-in

void ZivraClientSettings::setAutoLoginEnabled(bool flag)
{
    const QString errMsg1 = tr("Could not enable auto login.");
    ZivraSettings *store = settings();
    if (!store || flag == store->isAutoLoginEnabled())
        return;

    if (!flag) {
        store->enableAutoLogin(false);
        emit isAutoLoginEnabledChanged(false, false, errMsg1, QString());
        return;
    }

    EnvironmentMgr *env = policy();
    const bool active2FA = env && env->isActive2FA();
    const bool reauth = env && env->alwaysReauthenticate();
    if (!active2FA && !reauth) {
        store->enableAutoLogin(true);
        emit isAutoLoginEnabledChanged(false, false, errMsg1, QString());
        return;
    }

    QString errMsg2;
    if (active2FA && reauth)
        errMsg2 = tr("2FA and reauthentication are set");
    else if (active2FA)
        errMsg2 = tr("2FA is set");
    else
        errMsg2 = tr("Reauthentication is set");
    emit isAutoLoginEnabledChanged(true, false, errMsg1, errMsg2);
}

bool ZivraClientSettings::rememberPassword() const
{
    ZivraSettings *store = settings();
    return store && store->value(QStringLiteral("rememberPassword"), false).toBool();
}

void ZivraClientSettings::setRememberPassword(bool flag)
{
    ZivraSettings *store = settings();
    if (!store || flag == rememberPassword())
        return;
    store->setRememberPassword(flag);
}

QString ZivraClientSettings::getPassword() const
{
    ZivraSettings *store = settings();
    return store ? store->cachedPassword : QString();
}

QString ZivraClientSettings::getLastLoggedInUser() const
{
    ZivraSettings *store = settings();
    return store ? store->value(QStringLiteral("last_successful_user")).toString() : QString();
}

void ZivraClientSettings::setSsoEnabled(const QString &networkId)
{
    if (ZivraSettings *store = settings())
        store->enableSSO(networkId);
    emit ssoEnabledChanged();
    emit isPasswordConfiguredChanged();
}

// ---------------------------------------------------------------- open-access proxy and TCP calling

void ZivraClientSettings::setEnableHoxaProxy(bool flag)
{
    ZivraSettings *store = settings();
    if (store && flag != store->enableProxy()) {
        store->setEnableProxy(flag);
        if (flag) {
            // No crash reporter runs in this build, so there is nothing to
            // close before the tunnel takes over the traffic.
            if (store->isTcpCalling()) {
                store->setTcpCalling(false);
                emit isTcpCallingChanged();
            }
        } else {
            EnvironmentMgr *env = policy();
            if (env && env->forceTcpCall() && !store->enableProxy() && !store->isTcpCalling()) {
                store->setTcpCalling(true);
                emit isTcpCallingChanged();
            }
        }
    }
    emit enableProxyChanged();
}

void ZivraClientSettings::setTcpCalling(bool flag)
{
    ZivraSettings *store = settings();
    if (!store || (flag && store->enableProxy()))
        return;
    if (flag == store->isTcpCalling())
        return;
    store->setTcpCalling(flag);
    emit isTcpCallingChanged();
}

// ---------------------------------------------------------------- quick responses and searches

bool ZivraClientSettings::saveQuickResponses(const QList<QString> &responses)
{
    ZivraCryptoInterfaceContext *ctx = localContext();
    if (!ctx) {
        qWarning() << "QUICK RESPONSES: no signed-in session, not saved.";
        return false;
    }
    QSettings prefs(preferencesPath(), QSettings::IniFormat);
    prefs.beginWriteArray(QStringLiteral("qrs"));
    for (int i = 0; i < responses.size(); ++i) {
        prefs.setArrayIndex(i);
        prefs.setValue(QStringLiteral("qr"), ZivraCryptoInterface::encryptLocalString(ctx, responses.at(i)));
    }
    prefs.endArray();
    return true;
}

QList<QString> ZivraClientSettings::loadQuickResponses() const
{
    QList<QString> responses;
    QSettings prefs(preferencesPath(), QSettings::IniFormat);
    const int count = prefs.beginReadArray(QStringLiteral("qrs"));
    ZivraCryptoInterfaceContext *ctx = localContext();
    for (int i = 0; i < count; ++i) {
        prefs.setArrayIndex(i);
        const QByteArray data = prefs.value(QStringLiteral("qr")).toByteArray();
        responses.append(ZivraCryptoInterface::decryptLocalString(data, ctx));
    }
    prefs.endArray();
    return responses;
}

void ZivraClientSettings::clearAllQuickResponses()
{
    QSettings prefs(preferencesPath(), QSettings::IniFormat);
    prefs.remove(QStringLiteral("qrs"));
}

bool ZivraClientSettings::storeRecentSearchQueries(const QList<QString> &queries)
{
    ZivraCryptoInterfaceContext *ctx = localContext();
    if (!ctx) {
        qWarning() << "RECENT SEARCHES: no signed-in session, not stored.";
        return false;
    }
    QSettings prefs(preferencesPath(), QSettings::IniFormat);
    for (int k = 1; k <= queries.size(); ++k)
        prefs.setValue(QStringLiteral("recentSearch%1").arg(k),
                       ZivraCryptoInterface::encryptLocalString(ctx, queries.at(k - 1)));
    return true;
}

QList<QString> ZivraClientSettings::loadRecentSearchQueries() const
{
    QList<QString> queries;
    QSettings prefs(preferencesPath(), QSettings::IniFormat);
    ZivraCryptoInterfaceContext *ctx = localContext();
    for (int k = 1;; ++k) {
        const QString key = QStringLiteral("recentSearch%1").arg(k);
        if (!prefs.contains(key))
            break;
        queries.append(ZivraCryptoInterface::decryptLocalString(prefs.value(key).toByteArray(), ctx));
    }
    return queries;
}

// ---------------------------------------------------------------- window

int ZivraClientSettings::leftSideWidth()
{
    if (m_leftSideWidth != 0)
        return m_leftSideWidth;
    bool valid = false;
    int width = 0;
    {
        QSettings prefs(preferencesPath(), QSettings::IniFormat);
        if (prefs.contains(QStringLiteral("leftSideWidth"))) {
            width = prefs.value(QStringLiteral("leftSideWidth")).toInt(&valid);
            valid = valid && width >= m_minimumLeftSideWidth && width <= m_defaultLeftSideWidth;
        }
    }
    if (valid) {
        m_leftSideWidth = width;
    } else {
        m_leftSideWidth = m_defaultLeftSideWidth;
        setLeftSideWidth(m_defaultLeftSideWidth, true);
    }
    return m_leftSideWidth;
}

void ZivraClientSettings::setLeftSideWidth(int leftSideWidth, bool forceSave)
{
    if (leftSideWidth == m_leftSideWidth && !forceSave)
        return;
    const bool changed = leftSideWidth != m_leftSideWidth;
    m_leftSideWidth = leftSideWidth;
    if (changed)
        emit leftSideWidthChanged();
    writePreference(QStringLiteral("leftSideWidth"), leftSideWidth);
}

void ZivraClientSettings::setLeftSideWidth(int leftSideWidth)
{
    setLeftSideWidth(leftSideWidth, false);
}

void ZivraClientSettings::saveWindowGeometry(int x, int y, int width, int height, bool maximized)
{
    QSettings prefs(preferencesPath(), QSettings::IniFormat);
    prefs.setValue(QStringLiteral("windowX"), x);
    prefs.setValue(QStringLiteral("windowY"), y);
    prefs.setValue(QStringLiteral("windowWidth"), width);
    prefs.setValue(QStringLiteral("windowHeight"), height);
    prefs.setValue(QStringLiteral("windowMaximized"), maximized);
}

bool ZivraClientSettings::hasSavedWindowGeometry() const
{
    QSettings prefs(preferencesPath(), QSettings::IniFormat);
    return prefs.contains(QStringLiteral("windowWidth")) && prefs.contains(QStringLiteral("windowHeight"));
}

int ZivraClientSettings::windowX() const
{
    return preference(QStringLiteral("windowX"), 0).toInt();
}

int ZivraClientSettings::windowY() const
{
    return preference(QStringLiteral("windowY"), 0).toInt();
}

int ZivraClientSettings::windowWidth() const
{
    return preference(QStringLiteral("windowWidth"), 0).toInt();
}

int ZivraClientSettings::windowHeight() const
{
    return preference(QStringLiteral("windowHeight"), 0).toInt();
}

bool ZivraClientSettings::windowMaximized() const
{
    return preference(QStringLiteral("windowMaximized"), false).toBool();
}

// ---------------------------------------------------------------- product version, analytics, counters

bool ZivraClientSettings::setProductVersion(int version)
{
    const int previous = productVersion();
    if (previous == version)
        return false;
    qDebug() << "Product version changed from " << previous << "to " << version;
    writePreference(QStringLiteral("productVersion"), version);
    if (ZivraNetworkServers *servers = ZivraRuntime::networkServers()) {
        qDebug() << "Reset Network config modified and censorshipconfigtimestamp on s/w change";
        servers->setLastModified(0);
        servers->setLastProxyModified(0);
    }
    HoxaVendorRegistrationService::clearHoxaVendorFiles();
    emit productVersionChanged();
    return true;
}

QString ZivraClientSettings::analyticsUniqueID()
{
    QSettings prefs(preferencesPath(), QSettings::IniFormat);
    if (prefs.contains(QStringLiteral("auid")))
        m_analyticsUniqueID = prefs.value(QStringLiteral("auid")).toString();
    return m_analyticsUniqueID;
}

void ZivraClientSettings::setAnalyticsUniqueID(const QString &analyticsUniqueID)
{
    if (analyticsUniqueID == m_analyticsUniqueID)
        return;
    m_analyticsUniqueID = analyticsUniqueID;
    writePreference(QStringLiteral("auid"), analyticsUniqueID);
}

QDateTime ZivraClientSettings::lastAnalyticsUpdate() const
{
    const QVariant value = preference(QStringLiteral("aupdate"));
    if (!value.isValid())
        return QDateTime::fromSecsSinceEpoch(0);
    return value.toDateTime();
}

void ZivraClientSettings::setLastAnalyticsUpdate(const QDateTime &when)
{
    writePreference(QStringLiteral("aupdate"), when);
}

int ZivraClientSettings::ratingGuardCounter() const
{
    return preference(QStringLiteral("ratingGuardCounter"), 0).toInt();
}

void ZivraClientSettings::setRatingGuardCounter(int counter)
{
    writePreference(QStringLiteral("ratingGuardCounter"), counter);
}

double ZivraClientSettings::messageDownloadRate() const
{
    return preference(QStringLiteral("messageDownloadRate"), 250.0).toDouble();
}

void ZivraClientSettings::setMessageDownloadRate(double messageDownloadRate)
{
    writePreference(QStringLiteral("messageDownloadRate"), messageDownloadRate);
}

int ZivraClientSettings::messageDownloadRateCounter() const
{
    return preference(QStringLiteral("messageDownloadRateCounter"), 0).toInt();
}

void ZivraClientSettings::setMessageDownloadRateCounter(double messageDownloadRateCounter)
{
    writePreference(QStringLiteral("messageDownloadRateCounter"), messageDownloadRateCounter);
}

// ---------------------------------------------------------------- MLS log lines

void ZivraClientSettings::logMlsEnabledStateChange()
{
    const char *enabled = boolText(mlsEnabled());
    qDebug() << "MLS SERVICE ENABLED TRANSITION: "
             << "{ mlsEnabled : " << enabled << ", mlsGroupEnabled : " << enabled << ", mlsDMEnabled : " << enabled
             << ", mlsMigrationEnabled : "
             << "false"
             << " }";
}

void ZivraClientSettings::logMlsProtocolEnabledStateChange()
{
    qDebug() << "MLS PROTOCOL ENABLED TRANSITION: "
             << "{ mlsProtocolEnabled : " << boolText(mlsProtocolEnabled()) << " }";
}

// ---------------------------------------------------------------- language, UI store, web view

void ZivraClientSettings::setLanguageCode(const QString &languageCode)
{
    ZivraSettings *store = settings();
    if (!store || languageCode == store->getMessageTranslationLanguage())
        return;
    store->setMessageTranslationLanguage(languageCode);
    emit languageCodeChanged();
}

QJsonObject ZivraClientSettings::uiSettingsStore() const
{
    return preference(QStringLiteral("uiSettingsStore")).toJsonObject();
}

void ZivraClientSettings::setUiSettingsStore(const QJsonObject &store)
{
    writePreference(QStringLiteral("uiSettingsStore"), store);
    emit uiSettingsStoreChanged();
}

QString ZivraClientSettings::webViewAddress() const
{
    if (isProduction())
        return kDefaultWebViewAddress;
    const QString address = preference(QStringLiteral("webViewAddress"), QString()).toString().trimmed();
    return address.isEmpty() ? kDefaultWebViewAddress : address;
}

void ZivraClientSettings::setWebViewAddress(const QString &address)
{
    writePreference(QStringLiteral("webViewAddress"), address);
}

void ZivraClientSettings::setPellukOverrideAddress(const QString &addr)
{
    if (addr == m_pellukOverrideAddress)
        return;
    m_pellukOverrideAddress = addr;
    writePreference(QStringLiteral("pellukOverrideAddress"), addr);
    if (addr.isEmpty())
        qDebug() << "Resetting pelluk override address";
    else
        qDebug() << "Setting pelluk override address to " << addr;
    emit pellukOverrideAddressChanged();
}

// ---------------------------------------------------------------- resend, region

void ZivraClientSettings::setAutoMsgResendEnabled(bool flag)
{
    ZivraSettings *store = settings();
    if (!store || flag == store->autoMsgResendEnabled())
        return;
    store->setAutoMsgResendEnabled(flag);
    emit autoMsgResendEnabledChanged();
    if (ZivraMessageResendMgr *resend = ZivraRuntime::getMsgResendMgr()) {
        if (store->autoMsgResendEnabled())
            resend->startManager(true);
        else
            resend->shutdownManager(true);
    }
}

QString ZivraClientSettings::regionDisplayName() const
{
    ZivraSettings *store = settings();
    return store ? store->regionDisplayName() : QString();
}

void ZivraClientSettings::setRegionDisplayName(const QString &regionDisplayName)
{
    ZivraSettings *store = settings();
    if (!store || regionDisplayName == store->regionDisplayName())
        return;
    store->setRegionDisplayName(regionDisplayName);
}

// ---------------------------------------------------------------- reset

void ZivraClientSettings::reset()
{
    m_leftSideWidth = m_defaultLeftSideWidth;
    emit leftSideWidthChanged();
    emit webMenusActiveChanged();
    m_analyticsUniqueID.clear();
    m_saveDraftMessage = true;
    if (ZivraRuntime::m_environmentType == ZivraRuntime::ZIVRA_ENV_ALPHA
        || ZivraRuntime::m_environmentType == ZivraRuntime::ZIVRA_ENV_BETA)
        m_pellukOverrideAddress.clear();
}

void ZivraClientSettings::refreshWebStates()
{
    emit webMenusActiveChanged();
}
