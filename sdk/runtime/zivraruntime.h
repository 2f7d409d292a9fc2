#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>

#include "files/zivrafiletransferservice.h"
#include "messaging/pipeline/zivrastatusreason.h"
#include "runtime/zivradirsearchservice.h"
#include "settings/zivraregserverinfo.h"
#include "switchboard/zivraapplicationstate.h"
#include "switchboard/zivradevicesyncreport.h"

class EnvironmentMgr;
class ProcessMetrics;
class RegionMgr;
class ZivraDatabaseService;
class ZivraDeepLinkHandler;
class ZivraHoxaVendor;
class ZivraInitCallContext;
class ZivraJobContext;
class ZivraMessageResendMgr;
class ZivraMessageService;
class ZivraMetricService;
class ZivraMsgSubscriberMgr;
class ZivraNetworkServers;
class ZivraNotificationMgr;
class ZivraProxyMgr;
class ZivraRequestContext;
class ZivraSendContext;
class ZivraShredderService;
class ZivraShredderThread;
class ZivraSwitchboardService;
class ZivraTaskService;
class ZivraUserStatusRefreshMgr;
class ZivraUserValidateUpdate;
struct ZivraSwitchboardMetadata;
enum SBPresenceStatus : qint32;

namespace ZivraCore {
class ZivraAudioVideoControlMgr;
class ZivraClientMetricsMgr;
class ZivraConvo;
class ZivraEditMgr;
class ZivraGuardMgr;
class ZivraInbox;
class ZivraKeyVerificationMgr;
class ZivraLinkPreviewMgr;
class ZivraLocationMgr;
class ZivraOneToOneMgr;
class ZivraOutbox;
class ZivraReadReceiptMgr;
class ZivraSecureRoomMgr;
class ZivraSession;
class ZivraTypingIndicatorMgr;
} // namespace ZivraCore

namespace ZivraCore {

// The process-wide runtime: the configuration the process runs with lives in
// class-wide members so any code can read it without the object; the object
// owns every service and manager of the core.
class ZivraRuntime
{
public:
    enum ZivraClientType : qint32 {
        ZIVRA_CLIENT_MESSENGER = 0,
        ZIVRA_CLIENT_PROFESSIONAL = 1,
        ZIVRA_CLIENT_ENTERPRISE = 2,
        ZIVRA_CLIENT_UNKNOWN = 3,
    };

    enum ZivraEnvironmentType : qint32 {
        ZIVRA_ENV_ALPHA = 0,
        ZIVRA_ENV_BETA = 1,
        ZIVRA_ENV_GAMMA = 2,
        ZIVRA_ENV_PRODUCTION = 3,
        ZIVRA_ENV_UNKNOWN = 4,
    };

    // Edition bits of m_runtimeSettingMask.
    static constexpr quint64 RUNTIME_BOT_API_CLIENT = 0x01;
    static constexpr quint64 RUNTIME_GOV_EDITION = 0x08;
    static constexpr quint64 RUNTIME_SARDEX_REGION = 0x10;
    static constexpr quint64 RUNTIME_KRU_ISOLATED_REGION = 0x20;

    // Registration records of the open-access tunnel.
    using RegServerInfo = ZivraCore::RegServerInfo;

    // A cancellable view of a request submitted with completion callbacks.
    // Holds a guarded pointer only; copying copies the guard.
    template<class T>
    class RequestHandle
    {
    public:
        RequestHandle() = default;
        explicit RequestHandle(T *context);

        // Drops every completion connection of the context and lets the
        // context delete itself when its request ends.
        void cancel();

    private:
        QPointer<T> m_context;
    };

    virtual ~ZivraRuntime();

    ZivraRuntime(const ZivraRuntime &) = delete;
    ZivraRuntime &operator=(const ZivraRuntime &) = delete;

    static ZivraRuntime *get();

    // Start-up, in the facade's order.
    static void parseOptions(int argc, char *argv[], ZivraClientType clientType, const QString &appName,
                             const QString &version, bool production);
    static void showOptions(ZivraClientType clientType, const QString &appName, const QString &version,
                            bool production);
    static void init(int productType, const QString &orgName, const QString &appName, const QString &baseURL,
                     const QString &dirSearchBaseURL, const QString &urlProtocol, const QString &globalLookupURL,
                     ZivraEnvironmentType environmentType, ZivraClientType clientType, const QString &clientDBPath,
                     bool createServices);
    static void initServices();
    static void shutdown();

    static QString asStringClientType();
    static QString asStringEnvironmentType();

    // Accessors: the member as it is, null when never created.
    static ZivraSecureRoomMgr *getRoomMgr();
    static ZivraTypingIndicatorMgr *getTypingIndicatorMgr();
    static ZivraTaskService *taskSvc();
    static ZivraSwitchboardService *swbSvc();
    static ZivraMessageService *msgSvc();
    static ZivraNetworkServers *networkServers();
    static QSharedPointer<EnvironmentMgr> getEnvironmentMgr();
    static ZivraDatabaseService *dbSvc();
    static ZivraShredderService *shredderSvc();
    static ZivraShredderThread *shredderSvcThread();
    static ZivraDirSearchService *dsSvc();
    static ZivraFileTransferService *ftSvc();
    static ZivraMetricService *metricSvc();
    static ZivraGuardMgr *guardMgr();
    static ZivraDeepLinkHandler *deepLinkHandler();
    static ZivraOneToOneMgr *getConvoMgr();
    static ZivraAudioVideoControlMgr *getAudioVideoCtlMgr();
    static ZivraKeyVerificationMgr *getKeyVerifyMgr();
    static ZivraLocationMgr *getLocationMgr();
    static ZivraLinkPreviewMgr *getLinkPreviewMgr();
    static ZivraEditMgr *getEditMgr();
    static ZivraReadReceiptMgr *getReadReceiptMgr();
    static ZivraClientMetricsMgr *getMetricsMgr();
    static ZivraNotificationMgr *getNotificationMgr();
    static ZivraUserStatusRefreshMgr *getUserStatusMgr();
    static RegionMgr *getRegionMgr();
    static ZivraProxyMgr *getHoxaProxyMgr();
    static void setHoxaProxyMgr(ZivraProxyMgr *proxyMgr);

    // Edition and developer flags.
    static bool oneWayComplianceBotDynamicConfigureEnabled();
    static bool oneWayComplianceBotSendEnabled();
    static bool developerLoggingEnabled();
    static void setDeveloperLoggingEnabled(bool enabled);

    static void setHoxaVendorInfo(const QJsonObject &info, bool primary);

    // Forwarding calls: a neutral result while the runtime is not
    // initialised or the service is missing.

    // Task service.
    static bool taskSvcLogin();
    static bool taskSvcLogout();
    static bool taskSvcIsLoggedIn();
    static bool taskSvcResetNetwork();
    static bool taskSvcMakeRequest(ZivraRequestContext *context, bool deleteWhenDone, int delay);
    static bool taskSvcMakeRequest(ZivraJobContext *job, bool deleteWhenDone, int delay);
    static bool taskSvcSuspendConvoBackup(bool suspend);
    static bool taskSvcSuspendContactBackup(bool suspend);
    static bool taskSvcEnableConvoBackup(bool enable);
    static bool taskSvcEnableContactBackup(bool enable);
    static bool taskSvcIsConvoBackupEnabled();
    static bool taskSvcIsContactBackupEnabled();
    // Exists for ZivraInitCallContext only. API code 68 reaches onConflict
    // (onFailure when that is empty).
    template<class T>
    static RequestHandle<T> taskSvcMakeRequest(T *context, QObject *receiver, std::function<void()> onSuccess,
                                               std::function<void()> onFailure, std::function<void()> onConflict);

    // Message service.
    static bool msgSvcLogin(ZivraSession *session);
    static bool msgSvcLogout(ZivraSession *session, ZivraStatusReason reason);
    static bool msgSvcIsLoggedIn();
    static bool msgSvcIsClientSynced();
    static bool msgSvcResetNetwork();
    static bool msgSvcScheduleDownload(ZivraSession *session, const QList<ZivraInbox *> &inboxes,
                                       ZivraApplicationState state);
    static bool msgSvcScheduleCommitDeviceSync(ZivraApplicationState state, ZivraDeviceSyncList reports);
    static bool msgSvcScheduleCommit(ZivraSession *session, ZivraApplicationState state, ZivraInbox *inbox,
                                     ZivraUserValidateUpdate *validate);
    static bool mlsSvcScheduleCommit(ZivraSession *session, ZivraApplicationState state,
                                     const ZivraSwitchboardMetadata &metadata, const QByteArray &data);
    static bool mlsSvcUpdateChatNotifications(ZivraConvo *convo, bool enable);
    static bool msgSvcSend(ZivraSendContext *context, bool flag);
    static RequestHandle<ZivraSendContext> msgSvcSend(ZivraSendContext *context, QObject *receiver,
                                                      std::function<void()> onSuccess, std::function<void()> onFailure);
    static bool msgSvcMakeRequest(ZivraRequestContext *context, bool flag);
    static bool msgSvcCommitSendConfirm(ZivraApplicationState state, ZivraSendContext *context, ZivraOutbox *outbox);
    static bool msgSvcCacheMessages(ZivraConvo *convo, int count);
    static ZivraApplicationState msgSvcSyncState();
    static QString msgSvcSyncReport();
    static ZivraMessageResendMgr *getMsgResendMgr();

    // Switchboard service.
    static bool swbSvcLogin(ZivraSession *session, const QString &arg1, const QString &arg2, const QString &arg3,
                            const QString &arg4, bool flag);
    static bool swbSvcLogout(int reason);
    static bool swbSvcReportDeviceSync(ZivraSession *session, const QString &text, long long first, long long second,
                                       int count, QString text2, long value, QString text3);
    static bool swbSvcEnablePresence(ZivraSession *session, SBPresenceStatus status);
    static bool swbSvcIsLoggedIn();
    static QString swbSvcSessionHost();
    static qint64 swbSvcLoginTime();
    static qint64 swbSvcTotalMsgCount();
    static qint64 swbSvcLastRecvClientMSN();
    static qint64 swbSvcErrorsMSN();
    static qint64 swbSvcErrorsDATA();
    static ZivraApplicationState swbSvcSyncState();
    static QString swbSvcSyncReport();
    static bool swbSvcSyncDownloadLimit(long long limit);
    static bool swbSvcSyncDownloadResume(ZivraSession *session);
    static bool swbTriggerNetworkConnectivityDetect();

    // Shredder.
    static bool shredderSvcStart();
    static bool shredderSvcStop();
    static bool shredderSvcSpeed(int speed);
    static bool startSuperShredder();
    static bool cancelSuperShredder();

    // File transfer.
    static bool ftSvcLogin(int proxyService);
    static bool ftSvcLogin(const QString &arg1, const QString &arg2, const QString &arg3, const QString &arg4,
                           const QString &arg5, int value);
    static bool ftSvcLogout();
    static bool ftScheduleUpload(ZivraSession *session, ZivraConvo *convo, const QString &path,
                                 const FileInfo &fileInfo, unsigned int tag);
    static bool ftScheduleUploadByteArray(ZivraSession *session, const QByteArray &data, const QString &name,
                                          const QByteArray &key, unsigned int tag, QString text);
    static bool ftScheduleDownloadByteArray(ZivraSession *session, const QString &id, const QString &name,
                                            const QByteArray &key, unsigned int tag);
    static bool ftScheduleDownload(ZivraSession *session, const QString &id, const QString &path, const QByteArray &key,
                                   const QString &name, bool flag1, bool flag2, const QString &text);
    static bool ftCommand(ZivraFileTransferService::FileTransferCommand command, const QString &transferId);
    static QString ftKelmUrl();

    // Directory search, metrics, database.
    static bool dsSvcLogin();
    static bool dsSvcLogout();
    static bool dsCommand(ZivraSession *session, ZivraDirSearchService::DirSearchCommand command, const QString &text);
    static bool metricSvcLogin();
    static bool metricSvcLogout();
    static bool dbSvcLogin();
    static bool dbSvcLogout();
    static bool dbSvcMakeRequest(ZivraRequestContext *context, bool deleteWhenDone);
    static bool dbSvcMarkReadMsgs(ZivraConvo *convo, bool flag);

    // Binds the session to the environment manager.
    static void setSession(ZivraSession *session);

    // Elapsed-time marks: true restarts the mark's timer, false records it
    // once per process.
    static void setElapsedTimeStartup(bool start);
    static void setElapsedTimeBoot(bool start);
    static void setElapsedTimeInit(bool start);
    static void setElapsedTimePreLogin(bool start);
    static void setElapsedTimeLogin(long long elapsed);
    static void setElapsedTimePostLogin(bool start);
    static void setElapsedTimeDbLoad(long long elapsed);
    static void setElapsedTimePostDbLoad(bool start);
    static void setElapsedTimeSwitchboardSync(bool start);
    static void setElapsedTimeUILogin(bool start);
    static void setElapsedTimeUIDashboard(bool start);
    static void setElapsedTimeUISession(bool start);
    static void setElapsedTimeToWindowLaunch();

    static QJsonObject processMetrics();
    static void resetProcessMetrics();

    static bool isTunnelInProgress();
    static void setTunnelInProgress(bool inProgress);

    // Class-wide configuration.
    // Read from the services' threads.
    static std::atomic<bool> m_initialized;
    static ZivraClientType m_clientType;
    static ZivraEnvironmentType m_environmentType;
    static quint64 m_runtimeSettingMask;
    static int m_productType;
    static QString m_orgName;
    static QString m_appName;
    static QString m_baseURL;
    static QString m_dirSearchBaseURL;
    static QString m_globalLookupURL;
    static QString m_urlProtocol;
    static QString m_clientDBPath;
    static bool m_developerLogging;
    static QString m_userValidationRegEx;
    static bool m_dbEncrypt;
    static ZivraMsgSubscriberMgr m_subMgr;

    // Both names reach the same process-wide records.
    static inline RegServerInfo &HoxaVendorInfo = ZivraCore::HoxaVendorInfo;
    static inline RegServerInfo &HoxaVendorInfoSecondary = ZivraCore::HoxaVendorInfoSecondary;

    // Command-line options.
    static bool m_forceLogging;
    static bool m_dataLocation;
    static QString m_dataLocationPath;
    static bool m_configFile;
    static QString m_configFilePath;
    static bool m_ignorePath;
    static bool m_environmentArg;
    static QString m_envTypeValue;
    static bool m_clientTypeArg;
    static QString m_clientTypeValue;
    static bool m_baseURLArg;
    static QString m_baseURLPath;
    static bool m_headless;
    static int m_headlessDebugPort;
    static bool m_dbDump;
    static bool m_vDump;
    static bool m_cDump;
    static QString m_cDumpVgroupId;
    static bool m_userAcct;
    static QString m_userAcctName;
    static bool m_userCapTest;
    static int m_userCapTestSize;
    static bool m_debugSyncingConvos;
    static bool m_debugContactBackup;
    static bool m_auditMsgs;
    static bool m_noInstanceCheck;
    static bool m_disableKeychain;
    static QString m_deeplink;

    // Elapsed-time marks in milliseconds, 0 until recorded.
    static QElapsedTimer m_startTimer;
    static QElapsedTimer m_statTimer;
    static qint64 m_timeStartup;
    static qint64 m_timeBoot;
    static qint64 m_timeInit;
    static qint64 m_timePreLogin;
    static qint64 m_timeLogin;
    static qint64 m_timePostLogin;
    static qint64 m_timeLoad;
    static qint64 m_timePostLoad;
    static qint64 m_timeSwitchboardSync;
    static qint64 m_timeUILogin;
    static qint64 m_timeUIDashboard;
    static qint64 m_timeUISession;
    static qint64 m_timeToWindowLaunch;

    static bool m_tunnelInProgress;

    // Written by the facade after init: the platform name and the
    // application version joined to the raw build number by "-".
    QString m_platformName;
    QString m_platformVersion;

private:
    ZivraRuntime();

    // The singleton when it has been built, null otherwise; never builds it.
    static ZivraRuntime *existing();

    void applyOptions();
    QString configureDataLocation();
    void verifyDataLocation(const QString &path);
    QString configureConfigFile();
    void verifyConfigFile(const QString &path);
    void allocateServices();
    void cleanupResources();
    void scheduleDelete(QObject *object);
    void deleteScheduledNow();

    ZivraNetworkServers *m_networkServers = nullptr;
    QSharedPointer<EnvironmentMgr> m_environmentMgr;
    ZivraSwitchboardService *m_swbSvc = nullptr;
    ZivraTaskService *m_taskSvc = nullptr;
    ZivraMessageService *m_msgSvc = nullptr;
    ZivraShredderService *m_shredderSvc = nullptr;
    ZivraFileTransferService *m_ftSvc = nullptr;
    ZivraDirSearchService *m_dsSvc = nullptr;
    ZivraDatabaseService *m_dbSvc = nullptr;
    ZivraMetricService *m_metricSvc = nullptr;
    ZivraGuardMgr *m_guardMgr = nullptr;
    RegionMgr *m_regionMgr = nullptr;
    ZivraSecureRoomMgr *m_roomMgr = nullptr;
    ZivraOneToOneMgr *m_convoMgr = nullptr;
    ZivraKeyVerificationMgr *m_keyVerifyMgr = nullptr;
    ZivraLocationMgr *m_locationMgr = nullptr;
    ZivraTypingIndicatorMgr *m_typingIndicatorMgr = nullptr;
    ZivraEditMgr *m_editMgr = nullptr;
    ZivraReadReceiptMgr *m_readReceiptMgr = nullptr;
    ZivraClientMetricsMgr *m_metricsMgr = nullptr;
    ZivraAudioVideoControlMgr *m_audioVideoCtlMgr = nullptr;
    ZivraUserStatusRefreshMgr *m_userStatusMgr = nullptr;
    ZivraLinkPreviewMgr *m_linkPreviewMgr = nullptr;
    ZivraProxyMgr *m_hoxaProxyMgr = nullptr;
    ZivraDeepLinkHandler *m_deepLinkHandler = nullptr;
    ProcessMetrics *m_processMetrics = nullptr;
    ZivraNotificationMgr *m_notificationMgr = nullptr;

    // Objects handed to deleteLater at shut-down; deleted directly at
    // process exit when no event loop got to them.
    QList<QPointer<QObject>> m_scheduledDeletes;
};

template<class T>
ZivraRuntime::RequestHandle<T>::RequestHandle(T *context)
    : m_context(context)
{ }

template<>
ZivraRuntime::RequestHandle<ZivraInitCallContext>
ZivraRuntime::taskSvcMakeRequest<ZivraInitCallContext>(ZivraInitCallContext *context, QObject *receiver,
                                                       std::function<void()> onSuccess, std::function<void()> onFailure,
                                                       std::function<void()> onConflict);

} // namespace ZivraCore
