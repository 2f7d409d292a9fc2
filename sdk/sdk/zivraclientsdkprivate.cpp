#include "sdk/zivraclientsdkprivate.h"

#include "crypto/keystorage/keychainwarningcontroller.h"
#include "crypto/zivra_crypto_engine.h"
#include "crypto/keystorage/zivrakeychainerrorcounter.h"
#include "crypto/keystorage/zivrakeystoragemanager.h"
#include "crypto/keystorage/zivralegacykeystorage.h"
#include "crypto/keystorage/zivraqtkeychainkeystorage.h"
#include "crypto/keystorage/zivrathreadedkeystorage.h"
#include "metrics/zivraclientmetricsmgr.h"
#include "sdk/zivraclientsdkabstractui.h"

#include "environment/zivranetworkmonitor.h"
#include "environment/zivraservermodel.h"
#include "onboarding/zivradashboarddata.h"
#include "settings/zivranetworksettings.h"
#include "tunnel/zivraproxymgr.h"

#include "db/zivradbadapter.h"
#include "keys/zivraappcontext.h"
#include "libs/ZivraProto/messages/DeviceBackup.pb.h"
#include "mls/crypto/ec_backend.h"
#include "onboarding/zivradevicesyncflow.h"
#include "onboarding/zivralogincontext.h"
#include "runtime/zivradatabaseloadcontext.h"
#include "runtime/zivradatabaseservice.h"
#include "runtime/zivraruntime.h"
#include "settings/zivrasettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTimer>

using ZivraCore::ZivraRuntime;

QPointer<ZivraClientSdkPrivate> ZivraClientSdkPrivate::m_instance;

ZivraClientSdkPrivate::ZivraClientSdkPrivate()
    : m_dashboard(new ZivraDashboardData(this))
{
    if (m_instance.isNull())
        m_instance = this;
    // The first engine request settles FIPS mode for the process.
    zivra_crypto_engine_get_default();
    qInfo("Crypto: FIPS mode %s", openssl_is_fips_mode_on() ? "on" : "off (this libcrypto has no FIPS provider)");
    qInfo("Crypto: P-384 backend %s", ZivraMls::Crypto::p384BackendDescription().c_str());
    if (!ZivraKeyStorage::instance())
        installKeyStorage();
}

ZivraClientSdkPrivate::~ZivraClientSdkPrivate()
{
    // Children first, while the network settings they read still exist.
    delete m_networkMonitor;
    delete m_serverModel;
    // Only the facade that installed the key storage takes it down, and
    // before the settings store goes.
    if (m_keychainErrorCounter)
        ZivraKeyStorage::setInstance(nullptr);
}

namespace {

constexpr int KeychainTimeoutMs = 10000;
constexpr int KeyStorageHealthIntervalMs = 3600000;

} // namespace

void ZivraClientSdkPrivate::installKeyStorage()
{
    auto *legacy = new ZivraLegacyKeyStorage(ZivraAppContext::getFilesDir());
    m_keychainErrorCounter = new ZivraKeychainErrorCounter(this);
    m_keyStorageHealthTimer = new QTimer(this);
    m_keyStorageHealthTimer->setInterval(KeyStorageHealthIntervalMs);
    connect(m_keyStorageHealthTimer, &QTimer::timeout, this,
            &ZivraClientSdkPrivate::emitKeyStorageHealthHeartbeatIfDue);
    m_keyStorageHealthTimer->start();

    if (ZivraRuntime::m_disableKeychain) {
        qWarning() << "[KeyStorage] WARNING: OS keychain disabled by --disablekeychain flag. Using legacy "
                      "file-based storage only.";
        ZivraKeyStorage::setInstance(legacy);
        return;
    }

    const QString service =
        QCoreApplication::organizationName() + QLatin1Char('.') + QCoreApplication::applicationName();
    auto *keychain = new ZivraQtKeychainKeyStorage(service);
    auto *threaded = new ZivraThreadedKeyStorage(keychain, KeychainTimeoutMs);
    auto *manager = new ZivraKeyStorageManager(threaded, legacy);
    manager->setErrorCounter(m_keychainErrorCounter);
    ZivraKeyStorage::setInstance(manager);

    m_keychainWarning = new KeychainWarningController([this] { showKeychainDelayWarning(); }, this);
    m_keychainWarning->connectToKeyStorageManager(manager);
    connect(m_keychainWarning, &KeychainWarningController::dismissWarning, this,
            &ZivraClientSdkPrivate::hideKeychainDelayWarning);
}

void ZivraClientSdkPrivate::setKeychainLoginActive(bool active)
{
    // The login's result may arrive on the task thread; the controller lives here.
    if (KeychainWarningController *warning = m_keychainWarning)
        QMetaObject::invokeMethod(
            warning, [warning, active] { warning->setLoginActive(active); }, Qt::AutoConnection);
}

void ZivraClientSdkPrivate::showKeychainDelayWarning()
{
    if (!m_ui)
        return;
    m_ui->showMessageBox(QStringLiteral("The system's security service is responding slowly. Signing in may take "
                                        "longer than usual."),
                         QStringLiteral("Keychain Delay"), { QStringLiteral("OK") }, nullptr, false, QJsonObject());
}

void ZivraClientSdkPrivate::hideKeychainDelayWarning()
{
    if (m_ui)
        m_ui->hidePopupMessageBox();
}

void ZivraClientSdkPrivate::emitKeyStorageHealthHeartbeatIfDue()
{
    if (!m_keychainErrorCounter)
        return;
    auto *manager = qobject_cast<ZivraKeyStorageManager *>(ZivraKeyStorage::instance());
    if (!manager || !m_keychainErrorCounter->shouldEmitToday())
        return;
    const int errors = m_keychainErrorCounter->errorCountLast14Days();
    const int sent = ZivraCore::ZivraClientMetricsMgr::sendKeyStorageDeviceHealthEvent(
        errors, ZivraKeychainErrorCounter::bucketFor(errors), m_keychainErrorCounter->daysTracked(),
        manager->isPrimaryDegraded());
    if (sent == 0)
        m_keychainErrorCounter->markEmittedToday();
}

void ZivraClientSdkPrivate::attachUI(ZivraClientSDKAbstractUI *ui)
{
    if (m_serverModel)
        return;
    m_ui = ui;
    m_serverModel = new ZivraServerModel(this, ui);
    m_networkMonitor = new ZivraNetworkMonitor(this, ui);
}

ZivraNetworkSettings *ZivraClientSdkPrivate::networkSettings()
{
    if (!m_networkSettings)
        m_networkSettings = std::make_unique<ZivraNetworkSettings>(QStringLiteral("bootstrap"));
    return m_networkSettings.get();
}

ZivraNetworkServers *ZivraClientSdkPrivate::networkServers() const
{
    return ZivraRuntime::networkServers();
}

void ZivraClientSdkPrivate::stopNetworkServices(int reason)
{
    ZivraCore::ZivraSession *session = ZivraCore::ZivraSession::m_activeSession.data();
    if (session) {
        ZivraRuntime::swbSvcLogout(reason);
        ZivraRuntime::msgSvcLogout(session, ZivraStatusReason(reason));
    }
    ZivraRuntime::taskSvcLogout();
}

void ZivraClientSdkPrivate::startNetworkServices()
{
    ZivraRuntime::taskSvcLogin();
    ZivraCore::ZivraSession *session = ZivraCore::ZivraSession::m_activeSession.data();
    // The switchboard comes back with the message service's own login.
    if (session && !ZivraRuntime::msgSvcIsLoggedIn())
        ZivraRuntime::msgSvcLogin(session);
}

void ZivraClientSdkPrivate::appHoxaStartProxyOption(bool doHealthCheck, bool forceHoxa, bool restartServices,
                                                    QObject *receiver, const char *slot)
{
    ZivraProxyMgr *proxy = ZivraRuntime::getHoxaProxyMgr();
    const bool started = proxy && proxy->isValid();
    const QString status = started ? QString()
                                   : QStringLiteral("Invalid config: Please contact your network administrator for "
                                                    "a valid configuration.");
    if (!receiver || !slot)
        return;
    QMetaObject::invokeMethod(receiver, slot, Qt::QueuedConnection, Q_ARG(bool, doHealthCheck),
                              Q_ARG(bool, forceHoxa), Q_ARG(bool, restartServices), Q_ARG(bool, started),
                              Q_ARG(QString, status));
}

void ZivraClientSdkPrivate::stopHoxaProxy(bool restart)
{
    ZivraProxyMgr *proxy = ZivraRuntime::getHoxaProxyMgr();
    if (!proxy) {
        qWarning() << "HOXA PROXY: no proxy manager, nothing to stop.";
        return;
    }
    if (!proxy->isValid())
        return;
    stopNetworkServices(1);
    proxy->stopProxy(false);
    if (restart) {
        startNetworkServices();
        if (m_serverModel)
            m_serverModel->refreshHoxaProxy(true, true);
    }
}

bool ZivraClientSdkPrivate::appLogin(const QString &userName, const QString &password, const QString &code,
                                     int clientVersion)
{
    if (!ZivraDBAdapter::doesDBExist())
        return false;
    auto *context = new ZivraLoginContext(m_session.data(), userName, password, code, clientVersion);
    connect(context, &ZivraLoginContext::signalRequestCompleted, this, &ZivraClientSdkPrivate::slotLoginDone,
            Qt::DirectConnection);
    m_lastAttemptedUser = userName;
    setKeychainLoginActive(true);
    return m_taskMaster.slotMakeRequest(context);
}

void ZivraClientSdkPrivate::appResetAccount(bool flag)
{
    Q_UNUSED(flag)
    if (ZivraDatabaseService *db = ZivraRuntime::dbSvc())
        db->dbResetLocalApp();
}

void ZivraClientSdkPrivate::slotAppStartup()
{
    ZivraRuntime::setElapsedTimeBoot(false);
    m_taskMaster.slotLogin();
    ZivraRuntime::setElapsedTimeInit(true);
    if (ZivraSettings *settings = ZivraSettings::settingsInstance.data()) {
        ZivraAppContext context;
        settings->load(&context);
    }
    ZivraRuntime::setElapsedTimeInit(false);
    ZivraRuntime::setElapsedTimePreLogin(true);
    emitKeyStorageHealthHeartbeatIfDue();
}

void ZivraClientSdkPrivate::slotLoginDone(ZivraLoginContext *context)
{
    setKeychainLoginActive(false);
    if (context && context->succeeded()) {
        ZivraRuntime::dbSvcLogin();
        ZivraRuntime::dsSvcLogin();
        ZivraRuntime::ftSvcLogin(0);
    }
    if (context)
        context->deleteLater();
}

void ZivraClientSdkPrivate::databaseLoad()
{
    ZivraRuntime::setElapsedTimePostLogin(false);
    const DeviceBackup *backup = m_deviceSyncFlow ? m_deviceSyncFlow->getDeviceBackup() : nullptr;
    ZivraDatabaseBackupStats *stats = m_deviceSyncFlow ? &m_deviceSyncFlow->restoreStats() : &m_restoreStats;

    if (!backup && m_onDemandCaching) {
        ZivraDatabaseLoadContext context(m_session.data(), nullptr, stats, true, ZivraRuntime::m_dbDump, 0);
        context.processTaskExecution();
        databaseLoadPostProcessing();
        return;
    }

    auto *context =
        new ZivraDatabaseLoadContext(m_session.data(), backup, stats, m_onDemandCaching, ZivraRuntime::m_dbDump, 0);
    connect(context, &ZivraDatabaseLoadContext::signalRequestCompleted, this,
            &ZivraClientSdkPrivate::slotDatabaseLoaded);
    if (!ZivraRuntime::dbSvcMakeRequest(context, false))
        context->deleteLater();
}

void ZivraClientSdkPrivate::slotDatabaseLoaded(ZivraDatabaseLoadContext *context)
{
    const bool ok = context->succeeded() || !context->m_deviceBackup;
    if (ok) {
        databaseLoadPostProcessing();
    } else {
        appResetAccount(true);
        emit signalDeviceRestoreFailed(QStringLiteral("DEVICE RESTORE FAILED"),
                                       QStringLiteral("DEVICE_RESTORE_FAILED_SYNCHRONIZATION_FAILURE"));
    }
    context->deleteLater();
}

void ZivraClientSdkPrivate::databaseLoadPostProcessing()
{
    ZivraRuntime::setElapsedTimePostDbLoad(true);
}

void ZivraClientSdkPrivate::completeLogin()
{
    ZivraRuntime::setElapsedTimePostDbLoad(false);
    ZivraRuntime::setElapsedTimeSwitchboardSync(true);
}

void ZivraClientSdkPrivate::completePostLogin()
{
    ZivraRuntime::setElapsedTimeSwitchboardSync(false);
    ZivraRuntime::setElapsedTimeStartup(false);
}
