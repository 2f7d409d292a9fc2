#include "environment/environmentmgr.h"

#include "files/filenamevalidator.h"
#include "keys/zivraaccount.h"
#include "keys/zivrasession.h"
#include "messaging/extras/zivrareadreceiptmgr.h"
#include "messaging/pipeline/zivramessageservice.h"
#include "metrics/zivraclientmetricsmgr.h"
#include "runtime/zivraruntime.h"

#include <QDebug>
#include <QJsonDocument>
#include <QMutexLocker>

using ZivraCore::ZivraRuntime;

const QSet<QString> EnvironmentMgr::DEFAULT_ALLOW_FILE_FORMAT = {
    QStringLiteral("AAC"),  QStringLiteral("BMP"),  QStringLiteral("CSV"), QStringLiteral("PDF"),
    QStringLiteral("DOC"),  QStringLiteral("DOCX"), QStringLiteral("GIF"), QStringLiteral("HEIC"),
    QStringLiteral("HTML"), QStringLiteral("JPEG"), QStringLiteral("JPG"), QStringLiteral("MP3"),
    QStringLiteral("MP4"),  QStringLiteral("PNG"),  QStringLiteral("PPT"), QStringLiteral("PPTX"),
    QStringLiteral("RTF"),  QStringLiteral("TXT"),  QStringLiteral("WAV"), QStringLiteral("WMV"),
    QStringLiteral("XLS"),  QStringLiteral("XLSX"), QStringLiteral("XML"), QStringLiteral("ZIP"),
    QStringLiteral("MOV"),  QStringLiteral("LOG"),  QStringLiteral("WMV"), QStringLiteral("MP4"),
    QStringLiteral("WEBP"),
};

namespace {

constexpr int kMessengerExpiryCap = 518400;

bool isMessenger()
{
    return ZivraRuntime::m_clientType == ZivraRuntime::ZIVRA_CLIENT_MESSENGER;
}

} // namespace

// ---- Expiry and burn-on-read ----

QVariantList EnvironmentMgr::availableEnvelopeTTL() const
{
    QMutexLocker locker(&m_mutex);
    return m_availableEnvelopeTTL;
}

void EnvironmentMgr::setAvailableEnvelopeTTL(const QVariantList &value)
{
    if (assign(m_availableEnvelopeTTL, value))
        emit onAvailableEnvelopeTTLChanged();
}

QVariantList EnvironmentMgr::availableEnvelopeBOR() const
{
    QMutexLocker locker(&m_mutex);
    return m_availableEnvelopeBOR;
}

void EnvironmentMgr::setAvailableEnvelopeBOR(const QVariantList &value)
{
    if (assign(m_availableEnvelopeBOR, value))
        emit onAvailableEnvelopeBORChanged();
}

int EnvironmentMgr::maxMessageTTL() const
{
    QMutexLocker locker(&m_mutex);
    return m_maxMessageTTL;
}

void EnvironmentMgr::setMaxMessageTTL(int value)
{
    {
        QMutexLocker locker(&m_mutex);
        if (value == m_maxMessageTTL)
            return;
        m_maxMessageTTL = isMessenger() && value > kMessengerExpiryCap ? kMessengerExpiryCap : value;
    }
    emit onAvailableEnvelopeTTLChanged();
    emit onMaxMessageTTLChanged();
}

int EnvironmentMgr::maxMessageBOR() const
{
    QMutexLocker locker(&m_mutex);
    return m_maxMessageBOR;
}

void EnvironmentMgr::setMaxMessageBOR(int value)
{
    QVariantList available;
    {
        QMutexLocker locker(&m_mutex);
        if (value == m_maxMessageBOR)
            return;
        m_maxMessageBOR = isMessenger() && value > kMessengerExpiryCap ? kMessengerExpiryCap : value;
        for (const QVariant &entry : std::as_const(m_allEnvelopeBOR)) {
            if (value != 0 && entry.toInt() > value)
                break;
            available.append(entry);
        }
    }
    setAvailableEnvelopeBOR(available);
    emit onMaxMessageBORChanged();
}

bool EnvironmentMgr::isTTLValid(qint64 ttl) const
{
    const int max = maxMessageTTL();
    return max <= 0 || (ttl > 0 && ttl <= max);
}

bool EnvironmentMgr::isBORValid(qint64 bor) const
{
    const int max = maxMessageBOR();
    return max <= 0 || (bor > 0 && bor <= max);
}

qint64 EnvironmentMgr::calculateNewTTl(qint64 ttl) const
{
    const int max = maxMessageTTL();
    if (max <= 0)
        return ttl;
    return ttl <= 0 ? max : qMin<qint64>(ttl, max);
}

qint64 EnvironmentMgr::calculateNewBOR(qint64 bor) const
{
    const int max = maxMessageBOR();
    if (max <= 0)
        return bor;
    return bor <= 0 ? max : qMin<qint64>(bor, max);
}

QString EnvironmentMgr::getRemainingStringFromTTL(int ttl) const
{
    if (ttl == 0)
        return tr("Off");
    if (ttl == -1)
        return tr("Disabled");
    if (ttl >= 172800)
        return tr("%1 Days").arg(ttl / 86400);
    if (ttl >= 86400)
        return tr("%1 Day").arg(1);
    if (ttl >= 7200)
        return tr("%1 Hours").arg(ttl / 3600);
    if (ttl >= 3600)
        return tr("%1 Hour").arg(1);
    if (ttl >= 120)
        return tr("%1 Minutes").arg(ttl / 60);
    if (ttl >= 60)
        return tr("%1 Minute").arg(1);
    if (ttl == 1)
        return tr("%1 Second").arg(1);
    return tr("%1 Seconds").arg(ttl);
}

QString EnvironmentMgr::getShortStringFromTTL(int ttl) const
{
    if (ttl == 0)
        return tr("Off");
    if (ttl == -1)
        return QStringLiteral("na");
    if (ttl >= 86400)
        return tr("%1D").arg(ttl / 86400);
    if (ttl >= 3600)
        return tr("%1H").arg(ttl / 3600);
    if (ttl < 60)
        return tr("%1S").arg(ttl);
    return tr("%1M").arg(ttl / 60);
}

// ---- URL and file checks ----

EnvironmentMgr::URLDeniedReason EnvironmentMgr::isURLDenied(const QString &url) const
{
    for (const char *prefix : { "mailto:", "http://", "https://" }) {
        if (url.startsWith(QLatin1String(prefix), Qt::CaseSensitive))
            return URLAllowed;
    }
    return URLDenied;
}

bool EnvironmentMgr::isFileFormatAllowed(const QString &fileType) const
{
    return m_allowedFileFormats.contains(FileNameValidator::getBasicExtension(fileType));
}

// ---- Password rules ----

void EnvironmentMgr::setPasswordComplexity(const QJsonObject &obj)
{
    if (!obj.isEmpty()) {
        const QString regex = obj.value(QStringLiteral("regex")).toString();
        if (!regex.isEmpty()) {
            qInfo() << "PASSWORD COMPLEXITY: server rules applied.";
            setPasswordRegex(regex);
            // A rule set without a minimum length keeps the current minimum
            // rather than dropping it to 0.
            if (obj.contains(QStringLiteral("minLength")))
                setPasswordMinLen(obj.value(QStringLiteral("minLength")).toInt());
            setPasswordUppercase(obj.value(QStringLiteral("uppercase")).toInt());
            setPasswordLowercase(obj.value(QStringLiteral("lowercase")).toInt());
            setPasswordNumbers(obj.value(QStringLiteral("numbers")).toInt());
            setPasswordSymbols(obj.value(QStringLiteral("symbols")).toInt());
        } else {
            qCritical() << "PASSWORD COMPLEXITY: Server rules expression is empty, default rules applied (minimum "
                           "length applied if valid).";
            const int minLength = obj.value(QStringLiteral("minLength")).toInt();
            if (minLength != 0)
                setPasswordMinLen(minLength);
        }
    }
    setPasswordHelp(QString());
}

void EnvironmentMgr::clearPasswordRequirements()
{
    setPasswordRegex(QString());
    setPasswordMinLen(8);
    setPasswordUppercase(0);
    setPasswordLowercase(0);
    setPasswordNumbers(0);
    setPasswordSymbols(0);
    {
        QMutexLocker locker(&m_mutex);
        m_passwordHelp.clear();
    }
    emit onPasswordHelp();
}

QString EnvironmentMgr::passwordHelp() const
{
    QMutexLocker locker(&m_mutex);
    return m_passwordHelp;
}

void EnvironmentMgr::setPasswordHelp(const QString &unused)
{
    Q_UNUSED(unused)
    int minLen, lower, upper, numbers, symbols;
    {
        QMutexLocker locker(&m_mutex);
        minLen = m_passwordMinLen;
        lower = m_passwordLowercase;
        upper = m_passwordUppercase;
        numbers = m_passwordNumbers;
        symbols = m_passwordSymbols;
    }
    QString text = tr("Password must be %1+ characters").arg(minLen);
    const auto line = [&text](int count, const QString &one, const QString &many) {
        if (count >= 1)
            text += QLatin1Char('\n') + (count == 1 ? one : many).arg(count);
    };
    line(lower, tr("contain at least %1 lowercase character"), tr("contain at least %1 lowercase characters"));
    line(upper, tr("contain at least %1 uppercase character"), tr("contain at least %1 uppercase characters"));
    line(numbers, tr("contain at least %1 numeric character"), tr("contain at least %1 numeric characters"));
    line(symbols, tr("contain at least %1 special character"), tr("contain at least %1 special characters"));
    text += QLatin1Char('.');
    {
        QMutexLocker locker(&m_mutex);
        m_passwordHelp = text;
    }
    emit onPasswordHelp();
}

QString EnvironmentMgr::passwordRegex() const
{
    QMutexLocker locker(&m_mutex);
    return m_passwordRegex;
}

void EnvironmentMgr::setPasswordRegex(const QString &value)
{
    if (assign(m_passwordRegex, value))
        emit onPasswordRegex();
}

#define ENV_PASSWORD_INT(getter, setter, member, signal)                                                               \
    int EnvironmentMgr::getter() const                                                                                 \
    {                                                                                                                  \
        QMutexLocker locker(&m_mutex);                                                                                 \
        return member;                                                                                                 \
    }                                                                                                                  \
    void EnvironmentMgr::setter(int value)                                                                             \
    {                                                                                                                  \
        if (assign(member, value))                                                                                     \
            emit signal();                                                                                             \
    }

ENV_PASSWORD_INT(passwordMinLen, setPasswordMinLen, m_passwordMinLen, onPasswordMinLen)
ENV_PASSWORD_INT(passwordUppercase, setPasswordUppercase, m_passwordUppercase, onPasswordUppercase)
ENV_PASSWORD_INT(passwordLowercase, setPasswordLowercase, m_passwordLowercase, onPasswordLowercase)
ENV_PASSWORD_INT(passwordNumbers, setPasswordNumbers, m_passwordNumbers, onPasswordNumbers)
ENV_PASSWORD_INT(passwordSymbols, setPasswordSymbols, m_passwordSymbols, onPasswordSymbols)

// ---- Trusted data format ----

bool EnvironmentMgr::tdfEnabled() const
{
    const bool region = (ZivraRuntime::m_runtimeSettingMask & ZivraRuntime::RUNTIME_KRU_ISOLATED_REGION) != 0;
    const bool env = ZivraRuntime::m_environmentType == ZivraRuntime::ZIVRA_ENV_ALPHA
        || ZivraRuntime::m_environmentType == ZivraRuntime::ZIVRA_ENV_GAMMA;
    if (!region && !env)
        return false;
    QMutexLocker locker(&m_mutex);
    return m_tdfEnabled;
}

void EnvironmentMgr::setTdfEnabled(bool value)
{
    if (!assign(m_tdfEnabled, value))
        return;
    emit signalTdfEnabledChanged();
    emit signalMessageForwardingEnabledChanged();
}

bool EnvironmentMgr::enforceTdfFiles() const
{
    QMutexLocker locker(&m_mutex);
    return m_enforceTdfFiles;
}

void EnvironmentMgr::setEnforceTdfFiles(bool value)
{
    if (assign(m_enforceTdfFiles, value))
        emit signalEnforceTdfFilesChanged();
}

QJsonObject EnvironmentMgr::tdfSettings() const
{
    QMutexLocker locker(&m_mutex);
    return m_tdfSettings;
}

void EnvironmentMgr::setTdfSettings(const QJsonObject &obj)
{
    bool stored;
    {
        QMutexLocker locker(&m_mutex);
        if (obj.isEmpty() || obj == m_tdfSettings)
            return;
        stored = m_tdfEnabled;
    }
    if (obj.contains(QStringLiteral("url")))
        setTdfProviderEndpoint(obj.value(QStringLiteral("url")).toString());
    else if (stored)
        qWarning() << "TDF SETTINGS: TDF IS ENABLED BUT DID NOT RECEIVE URL";
    if (obj.contains(QStringLiteral("provider")))
        setTdfProvider(obj.value(QStringLiteral("provider")).toString());
    if (obj.contains(QStringLiteral("enforceFiles"))) {
        setEnforceTdfFiles(obj.value(QStringLiteral("enforceFiles")).toBool());
    } else if (stored) {
        qInfo() << "TDF SETTINGS: Defaulting to TDF file enforcement enabled";
        setEnforceTdfFiles(true);
    } else {
        setEnforceTdfFiles(false);
    }
    {
        QMutexLocker locker(&m_mutex);
        m_tdfSettings = obj;
    }
    emit signalTdfSettingsChanged();
}

void EnvironmentMgr::clearTdfSettings()
{
    {
        QMutexLocker locker(&m_mutex);
        if (m_tdfSettings.isEmpty())
            return;
        m_tdfSettings = QJsonObject();
    }
    emit signalTdfSettingsChanged();
    setTdfProvider(QString());
    setTdfProviderEndpoint(QString());
    setEnforceTdfFiles(false);
}

QString EnvironmentMgr::tdfProvider() const
{
    QMutexLocker locker(&m_mutex);
    return m_tdfProvider;
}

void EnvironmentMgr::setTdfProvider(const QString &value)
{
    if (assign(m_tdfProvider, value))
        emit signalTdfProviderChanged();
}

QString EnvironmentMgr::tdfProviderEndpoint() const
{
    QMutexLocker locker(&m_mutex);
    return m_tdfProviderEndpoint;
}

void EnvironmentMgr::setTdfProviderEndpoint(const QString &value)
{
    if (assign(m_tdfProviderEndpoint, value))
        emit signalTdfProviderEndpointChanged();
}

// ---- Read receipts ----

QJsonObject EnvironmentMgr::readReceiptConfig() const
{
    QMutexLocker locker(&m_mutex);
    return m_readReceiptConfig;
}

void EnvironmentMgr::setReadReceiptConfig(const QJsonObject &obj)
{
    ZivraCore::ZivraReadReceiptMgr *receipts =
        ZivraRuntime::m_initialized ? ZivraRuntime::getReadReceiptMgr() : nullptr;
    if (receipts) {
        const QString previous = getPrevReadReceiptConfig();
        if (receipts->processReadReceiptConfig(obj, previous) == -1) {
            qWarning() << "ReadReceipt: Unable to process configuration message.";
            return;
        }
    }
    QMutexLocker locker(&m_mutex);
    m_readReceiptConfig = obj;
}

QString EnvironmentMgr::getPrevReadReceiptConfig()
{
    QMutexLocker locker(&m_mutex);
    if (m_prevReadReceiptConfig.isEmpty() && m_session && m_session->getAccount())
        m_prevReadReceiptConfig = m_session->getAccount()->prevReadReceiptConfig;
    return m_prevReadReceiptConfig;
}

void EnvironmentMgr::setPrevReadReceiptConfig(const QString &config, bool persist)
{
    const QString cached = getPrevReadReceiptConfig();
    ZivraCore::ZivraAccount *account = nullptr;
    {
        QMutexLocker locker(&m_mutex);
        if (config == cached || !persist || !m_session)
            return;
        account = m_session->getAccount();
    }
    if (account && account->prevReadReceiptConfig != config) {
        account->prevReadReceiptConfig = config;
        account->setChanged(true);
        account->save();
    }
    QMutexLocker locker(&m_mutex);
    m_prevReadReceiptConfig = config;
}

// ---- MLS ----

EnvironmentMgr::MlsServiceStatus EnvironmentMgr::mlsServiceStatus() const
{
    QMutexLocker locker(&m_mutex);
    return m_mlsServiceStatus;
}

void EnvironmentMgr::setMlsServiceEnabled(int status)
{
    setMlsServiceEnabled(session(), status);
}

void EnvironmentMgr::setMlsServiceEnabled(ZivraCore::ZivraSession *session, int status)
{
    MlsServiceStatus stored;
    {
        QMutexLocker locker(&m_mutex);
        // Compared with the value as given: an out-of-range status stored as
        // a hard reset is applied again when it comes again.
        if (status == int(m_mlsServiceStatus))
            return;
        m_mlsServiceStatus =
            status == 0 ? MlsServiceOn : (status == 1 ? MlsServiceOffSoftReset : MlsServiceOffHardReset);
        stored = m_mlsServiceStatus;
    }
    const char *text = stored == MlsServiceOn ? "enabled"
        : stored == MlsServiceOffSoftReset    ? "disabled (soft reset)"
                                              : "disabled (hard reset)";
    qInfo().noquote() << "MLS SERVICE: MLS Service " << text;
    emit signalMlsServiceEnabledChanged();
    ZivraMessageService *messages = ZivraRuntime::m_initialized ? ZivraRuntime::msgSvc() : nullptr;
    if (!messages)
        return;
    if (stored == MlsServiceOn)
        messages->mlsServiceEnable(session);
    else
        messages->mlsServiceDisable(session, int(stored));
}

bool EnvironmentMgr::mlsServiceEnabled() const
{
    QMutexLocker locker(&m_mutex);
    return m_mlsServiceStatus == MlsServiceOn;
}

void EnvironmentMgr::setMlsProtocolEnabled(bool value)
{
    {
        QMutexLocker locker(&m_mutex);
        if (value == m_mlsProtocolFlag)
            return;
        m_mlsProtocolFlag = value;
    }
    qInfo().noquote() << "MLS SERVICE: MLS Protocol " << (value ? "enabled." : "disabled.");
    emit signalMlsProtocolEnabledChanged();
}

void EnvironmentMgr::setMlsIdentityOnly(bool value)
{
    bool changedEffective = false;
    {
        QMutexLocker locker(&m_mutex);
        if (value == m_mlsIdentityOnly)
            return;
        m_mlsIdentityOnly = value;
        changedEffective = m_mlsProtocolFlag;
    }
    if (changedEffective)
        emit signalMlsProtocolEnabledChanged();
}

bool EnvironmentMgr::mlsProtocolEnabled() const
{
    QMutexLocker locker(&m_mutex);
    return m_mlsProtocolFlag && !m_mlsIdentityOnly;
}

// ---- Metrics and translation ----

void EnvironmentMgr::setClientMetricsConfig(bool available, const QJsonObject &config)
{
    const bool changed = assign(m_metricsAvailable, available);
    if (changed)
        emit isMetricsAvailableChanged(available);
    ZivraCore::ZivraClientMetricsMgr::setClientMetricsConfig(isMetricsAvailable(), config);
}

bool EnvironmentMgr::isMetricsAvailable() const
{
    QMutexLocker locker(&m_mutex);
    return m_metricsAvailable;
}

void EnvironmentMgr::setIsTranslationAvailable(bool value)
{
    {
        QMutexLocker locker(&m_mutex);
        m_translationAvailable = value;
    }
    emit isTranslationAvailableChanged(value);
}

bool EnvironmentMgr::isTranslationAvailable() const
{
    QMutexLocker locker(&m_mutex);
    return m_translationAvailable;
}

// ---- Consent configuration ----

void EnvironmentMgr::setConsentPopupConfig(const QJsonObject &config)
{
    ZivraCore::ZivraAccount *account = nullptr;
    {
        QMutexLocker locker(&m_mutex);
        if ((m_consentPopupAcknowledged && !config.isEmpty()) || config == m_consentPopupConfig)
            return;
        m_consentPopupConfig = config;
        account = m_session ? m_session->getAccount() : nullptr;
    }
    if (!config.isEmpty() && account && account->storedConsentPopupConfig != config) {
        account->storedConsentPopupConfig = config;
        account->setChanged(true);
        account->save();
    }
    emit signalConsentPopupConfigChanged();
}

QJsonObject EnvironmentMgr::consentPopupConfig() const
{
    QMutexLocker locker(&m_mutex);
    return m_consentPopupConfig;
}
