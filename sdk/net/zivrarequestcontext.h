#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include "net/zivrahttprequest.h"

namespace ZivraCore {
class ZivraSession;
}

// Keys of a request's argument map. Creators may use any other integer
// value (ZivraSvcArgKey(n)); the named ones are those the core relies on.
enum ZivraSvcArgKey : qint32 {
    SvcArgVGroupId = 1,
    SvcArgAddedUsersHash = 5,
    SvcArgMembers = 8,
    SvcArgTtl = 10,
    SvcArgBurnOnRead = 18,
    // The conversation backup context (a pointer) that waits for a
    // validation request.
    SvcArgConvoBackupContext = 30,
    SvcArgRestoredContacts = 40,
    // The job's owner deletes the job itself.
    SvcArgOwnerDeletesJob = 41,
    SvcArgControlMessage = 42,
    SvcArgMls = 45,
    SvcArgForwardInfo = 50,
};

// The base of every request to the messaging servers. One object is one
// request: a subclass builds its body and reads the answer; the base holds
// what the REST engine needs to send, time, retry, abort and complete it.
// Every request ends by emitting its class's signalRequestCompleted with
// itself (each concrete class declares its own, with a pointer to itself).
class ZivraRequestContext : public QObject
{
    Q_OBJECT

public:
    enum RequestType : qint32 {
        ReqNone = 0,
        ReqMessageSend = 1,
        ReqMessageCheck = 2,
        ReqMessageDownload = 3,
        ReqUserLogin = 4,
        ReqUserValidationSearch = 5,
        ReqUserValidationUpdate = 6,
        ReqUserKeyUpdate = 7,
        ReqUserProfileSet = 8,
        ReqUserProfileGet = 9,
        ReqConvoBackup = 10,
        ReqConvoRestore = 11,
        ReqContactBackup = 12,
        ReqContactRestore = 13,
        ReqUserPropertySetSync = 14,
        ReqUserPropertySetPrivacy = 15,
        ReqTerminateAccount = 16,
        ReqLinkExternalId = 17,
        ReqVerifyExternalId = 18,
        ReqSkipExternalId = 19,
        ReqAccountInfoGet = 20,
        ReqInitCall = 21,
        ReqSyncMsgState = 22,
        ReqReserved23 = 23,
        ReqReserved24 = 24,
        ReqDeviceSuspend = 25,
        ReqVerificationDataSet = 26,
        ReqVerificationDataGet = 27,
        ReqContactValidate = 28,
        ReqRegisterUser = 29,
        ReqRegisterCheck = 30,
        ReqRegisterCheckGetSalt = 31,
        ReqDirectoryGet = 32,
        ReqInviteUsers = 33,
        ReqProvisionUser = 34,
        ReqNetworkInfoGet = 35,
        ReqNetworkInvitesGet = 36,
        ReqNetworkJoin = 37,
        ReqNetworkRefuse = 38,
        ReqChangePassword = 39,
        ReqRotateKey = 40,
        ReqDatabaseLoad = 41,
        ReqDatabaseBackup = 42,
        ReqDatabaseCacheMessages = 43,
        ReqDatabaseSwitchboardGapFail = 44,
        ReqContactCreate = 45,
        ReqNotnowVerification = 46,
        ReqGetQrCode = 47,
        ReqConfirm2FA = 48,
        ReqDirectorySearch = 49,
        ReqOidcDiscovery = 50,
        ReqOidcRedirect = 51,
        ReqOidcGetInfo = 52,
        ReqOidcProvisionUser = 53,
        ReqOidcLogout = 54,
        ReqOidcReauth = 55,
        ReqRegCreateAccount = 56,
        ReqRegResetAccount = 57,
        ReqRegGetSalt = 58,
        ReqRegAccountAuth = 59,
        ReqRegLegacyMigration = 60,
        ReqRegAddDevice = 61,
        ReqRequestNewDevice = 62,
        ReqPushNewDevice = 63,
        ReqPushDeviceSyncVerify = 64,
        ReqGetUserStatus = 65,
        ReqGetNetworkConfig = 66,
        ReqGetQuickResponses = 67,
        ReqServerCheck = 68,
        ReqGetBotDirectory = 69,
        ReqHoxaProxyStart = 70,
        ReqUserExists = 71,
        ReqUserNew = 72,
        ReqUserInvite = 73,
        ReqDirectoryIndex = 74,
        ReqAdminConsoleGetToken = 75,
        ReqIsEmailVerified = 76,
        ReqAtoUpdate = 77,
        ReqLinkMetadataCollector = 78,
        ReqAutoUpdateCheck = 79,
        ReqCallStatus = 80,
        ReqGetEnterpriseConfig = 81,
        ReqAnalytics = 82,
        ReqGetAttestation = 83,
        ReqSetAttestation = 84,
        ReqSingleRoomStateRequest = 85,
        ReqUserRoomStateRequest = 86,
        ReqRoomStatusAndRecovery = 87,
        ReqMultiRegionRequest = 88,
        ReqMapServiceInfo = 89,
        ReqOrvoMessageTranslate = 90,
        ReqTranslateCredentials = 91,
        ReqClientMetrics = 92,
        ReqMlsCreateClient = 93,
        ReqMlsUploadKeyPackages = 94,
        ReqOrvoKelm = 95,
        ReqGenerateMeetingId = 96,
        ReqCreateInstantMeeting = 97,
        ReqAuthorizeJoin = 98,
        ReqJoinMeeting = 99,
        ReqEndMeeting = 100,
        ReqTdfGetTags = 101,
        ReqEdgeLogin = 102,
        ReqListUsersInNetwork = 103,
    };
    Q_ENUM(RequestType)

    static constexpr int REQUEST_TIMEOUT = 25000;
    static constexpr int RETRY_BACKOFF_BASE_MS = 500;
    static constexpr int RETRY_BACKOFF_MAX_MS = 8000;

    // A follow-up type other than ReqNone is queued in m_followUpTypes.
    ZivraRequestContext(RequestType type, qint64 callerTag, ZivraCore::ZivraSession *session,
                        RequestType followUp = ReqNone);
    ~ZivraRequestContext() override;

    // Printable name of a type, "Unknown" outside 1 to 103.
    static QString asString(int type);
    QString typeName() const { return asString(m_requestType); }

    // "%02lld:%02lld:%02lld.%03lld": hours, minutes, seconds, milliseconds.
    static QString getElapsedString(long long ms);
    // Milliseconds of m_elapsed (-1 when never started), logged as
    // "<prefix or type name>: <label>, Elapsed Time = <time>".
    long long logElapsed(const QString &label, const QString &prefix = QString());

    void assignReply(QNetworkReply *reply);
    void assignHttpRequest(ZivraHttpRequest *request);
    // Parents the HTTP body to the reply so that both go together.
    void cleanupHttpViaReply();
    // Reads the whole reply body into m_replyData and lets go of the reply.
    void receiveData();
    // Logs a reply header when it is present and not empty.
    void logHeader(const QNetworkReply *reply, const QString &header, bool debug = false) const;

    // 77 reports an expired session to the environment manager.
    bool checkApiCodeForSessionExpiration(int code, int location);
    // 401 does the same; only some requests treat HTTP 401 as expiry.
    bool checkHttpCodeForSessionExpiration(int httpCode, int location);

    QVariant getArg(ZivraSvcArgKey key) const;
    void setArg(ZivraSvcArgKey key, const QVariant &value);

    // Own certificate pins (PEM texts or bare Base64; "\n" escapes allowed).
    void pinRequest(const QStringList &pems);
    void pinRequest(const QList<QSslCertificate> &certs);
    QSslConfiguration sslConfig(const QSslConfiguration &base) const;
    bool isPinned(const QList<QSslCertificate> &peerChain) const;

    // Retries with a random back-off while retries are left, noRetry is
    // false and the task service is logged in; returns false then (not
    // finished). Otherwise sets API code -100 and returns true.
    bool retryRequest(bool noRetry);
    // Upper bound of the back-off before retry number attempt + 1:
    // min(500 << attempt, 8000) ms, 8000 from attempt 31 on.
    static int retryBackoffBound(int attempt);
    // A delay drawn uniformly from 0 to retryBackoffBound(attempt), both
    // ends included.
    static int drawRetryBackoff(int attempt);
    int computeRetryBackoff() const { return drawRetryBackoff(m_attempt); }

    bool succeeded() const { return m_apiCode == 0 && m_status == 1; }

    // The request body from buildJSON() in its envelope: m_jsonSecure and
    // m_jsonId, the form fields "json_secure" and "json_id". An empty JSON
    // object out of session builds nothing and succeeds; in session a
    // session is required. The envelope is not sealed yet: the JSON text
    // travels as it is until the envelope cipher exists.
    bool buildRequestJSON(bool inSession, bool flag = false);
    // Reads the reply body (see buildRequestJSON) and hands it to
    // extractJSON(); an unreadable body fails the request.
    bool extractResponseJSON();

    virtual bool preCondition();
    virtual ZivraHttpRequest *makeRequest();
    // Parses m_replyData and completes the request.
    virtual void processResponse();
    // noRetry: do not retry. True when the request is finished.
    virtual bool processAbort(bool noRetry);
    virtual bool processTaskExecution();
    virtual bool buildJSON(QJsonObject &json);
    virtual bool extractJSON(const QJsonObject &json);
    virtual bool extractJSON(const QJsonArray &json);
    // BSON documents travel as their serialized bytes.
    virtual bool buildBSON(QByteArray &bson);
    virtual bool extractBSON(const QByteArray &bson);

signals:
    void signalRequestCompleted(ZivraRequestContext *context);

public slots:
    // The deferral delay ran out: back to the task service with delay 0,
    // or released when there is none.
    void slotProcessDeferredTask();

public:
    RequestType m_requestType = ReqNone;
    QQueue<RequestType> m_followUpTypes;
    qint64 m_callerTag = 0;
    ZivraCore::ZivraSession *m_session = nullptr;
    // 1: success.
    int m_status = 1;
    // 0: no code yet.
    qint32 m_apiCode = 0;
    QString m_errorText;
    QByteArray m_replyData;
    QUrl m_url;
    QByteArray m_body;
    // Owned by the reply once the request is sent; guarded, as the reply
    // may go with its network access manager.
    QPointer<ZivraHttpRequest> m_httpRequest;
    int m_httpStatus = 0;
    QNetworkReply::NetworkError m_networkError = QNetworkReply::NoError;
    qint64 m_bytesUploaded = 0;
    qint64 m_bytesReceived = 0;
    QPointer<QNetworkReply> m_reply;
    bool m_deleteWhenDone = false;
    qint32 m_delayMs = 0;
    // Runs processTaskExecution() on the task thread instead of HTTP.
    bool m_taskExecution = false;
    bool m_isSocket = false;
    bool m_preconnect = false;
    bool m_skipDefaultPinning = false;
    bool m_isRetry = false;
    bool m_tdfRequest = false;
    bool m_serviceRequest = false;
    // Bulk request paced by the request manager.
    bool m_managed = false;
    QList<QSslCertificate> m_pinnedCerts;
    QByteArray m_jsonSecure;
    QString m_jsonId;
    int m_retriesLeft = 0;
    int m_attempt = 0;
    QElapsedTimer m_elapsed;
    QMap<ZivraSvcArgKey, QVariant> m_args;
};

Q_DECLARE_METATYPE(ZivraRequestContext *)
