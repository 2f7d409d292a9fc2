#include "runtime/zivradatabaseloadcontext.h"

#include "db/zivradbadapter.h"
#include "environment/zivradatabasebackupstats.h"
#include "libs/ZivraProto/messages/DeviceBackup.pb.h"
#include "messaging/convos/zivraconvo.h"
#include "messaging/extras/zivraguardmgr.h"
#include "messaging/users/zivrauser.h"
#include "runtime/zivraappclock.h"
#include "runtime/zivraruntime.h"

#include <QDebug>

using ZivraCore::ZivraRuntime;

ZivraDatabaseLoadContext::ZivraDatabaseLoadContext(ZivraCore::ZivraSession *session, const DeviceBackup *deviceBackup,
                                                   ZivraDatabaseBackupStats *stats, bool onDemandCaching, bool dump,
                                                   qint64 callerTag)
    : ZivraRequestContext(ReqDatabaseLoad, callerTag, session)
    , m_deviceBackup(deviceBackup)
    , m_stats(stats)
    , m_onDemandCaching(onDemandCaching)
    , m_dump(dump)
{
    m_taskExecution = true;
    qRegisterMetaType<ZivraDatabaseLoadContext *>("ZivraDatabaseLoadContext*");
}

ZivraDatabaseLoadContext::~ZivraDatabaseLoadContext() = default;

ZivraHttpRequest *ZivraDatabaseLoadContext::makeRequest()
{
    return nullptr;
}

void ZivraDatabaseLoadContext::processResponse() { }

bool ZivraDatabaseLoadContext::processAbort(bool)
{
    emit signalRequestCompleted(this);
    return true;
}

bool ZivraDatabaseLoadContext::processTaskExecution()
{
    m_elapsed.start();
    if (m_deviceBackup) {
        if (!restoreFromBackup())
            return false;
    } else {
        loadFromDatabase();
    }
    return finish();
}

bool ZivraDatabaseLoadContext::restoreFromBackup()
{
    // The flow hands in its statistics; a restore without them still has
    // somewhere to put its error text.
    ZivraDatabaseBackupStats localStats(ZivraDatabaseBackupStats::ContextDeviceRestore);
    ZivraDatabaseBackupStats &stats = m_stats ? *m_stats : localStats;

    stats.stageTimer.start();
    qInfo("%s", qPrintable(typeName() + QStringLiteral(": loading contacts (users and apps) from syned backup.")));

    bool ok = ZivraCore::ZivraUser::restoreDatabaseUserList(m_session, m_deviceBackup->contactbackup(), stats);
    if (ok)
        ok = ZivraCore::ZivraConvo::restoreDeviceConvoList(m_session, m_deviceBackup->convobackup(), stats, false);

    if (!ok) {
        m_status = -1;
        m_errorText = stats.errorText;
        qCritical("%s", qPrintable(typeName() + QStringLiteral(": ") + m_errorText));
        emit signalRequestCompleted(this);
        return false;
    }

    stats.elapsedMs = stats.stageTimer.elapsed();
    stats.logInfo();
    return true;
}

void ZivraDatabaseLoadContext::loadFromDatabase()
{
    const qint64 now = ZivraAppClock::appTime();
    const int expired = ZivraDBAdapter::queryDeleteExpiredMessages(m_session, now);
    if (expired > 0)
        qInfo("%s: deleted %d expired messages.", qPrintable(typeName()), expired);

    long long elapsed = 0;
    const int users = ZivraCore::ZivraUser::loadDatabaseUserList(m_session, m_dump, elapsed);
    qInfo("%s: loaded %d contacts (users and apps), elapsed = %s", qPrintable(typeName()), users,
          qPrintable(getElapsedString(elapsed)));

    if (m_onDemandCaching)
        qInfo("%s: loading convos. (ON-DEMAND MESSAGE CACHING ENABLED)", qPrintable(typeName()));
    else
        qInfo("%s: loading convos. (ALL MESSAGES CACHED)", qPrintable(typeName()));

    elapsed = 0;
    const int convos = ZivraCore::ZivraConvo::loadDatabaseConvoList(m_session, m_onDemandCaching, m_dump, elapsed);
    qInfo("%s: loaded %d convos containing %d messages, elapsed = %s", qPrintable(typeName()), convos,
          ZivraCore::ZivraConvo::cacheMessagesCount(), qPrintable(getElapsedString(elapsed)));

    if ((ZivraRuntime::m_runtimeSettingMask & ZivraRuntime::RUNTIME_BOT_API_CLIENT) && m_dump) {
        ZivraDBAdapter::dumpNetworkRooms();
        ZivraDBAdapter::dumpMessageStatus();
        ZivraDBAdapter::dumpMessageIDTable();
    }
}

bool ZivraDatabaseLoadContext::finish()
{
    if (ZivraRuntime::m_initialized) {
        if (ZivraCore::ZivraGuardMgr *guard = ZivraRuntime::guardMgr())
            guard->updateSelfSecurityLevelId(m_session);
    }

    if (ZivraRuntime::m_cDump) {
        const QPointer<ZivraCore::ZivraConvo> convo =
            ZivraCore::ZivraConvo::getConvoWithvGroupID(ZivraRuntime::m_cDumpVgroupId);
        if (convo) {
            qInfo("%s: convo dump: vGroupID = %s, isMLS = %d, unread = %d, markedAsUnread = %d, readTime = %lld, "
                  "lastReadMsgTime = %lld",
                  qPrintable(typeName()), qPrintable(convo->vGroupID()), convo->isMLS() ? 1 : 0, convo->unreadCount(),
                  convo->isMarkedAsUnread() ? 1 : 0, static_cast<long long>(convo->readTime()),
                  static_cast<long long>(convo->lastReadMsgTime()));
        }
    }

    if (ZivraRuntime::m_userCapTest && ZivraRuntime::m_userCapTestSize != 0) {
        qDebug("%s: generating %d additional test users for capacity testing.", qPrintable(typeName()),
               ZivraRuntime::m_userCapTestSize);
        ZivraDBAdapter::loadTestUsers(ZivraRuntime::m_userCapTestSize, m_session);
    }

    const long long ms = logElapsed(QStringLiteral("Benchmark Load Time (Database)"), QString());
    ZivraRuntime::setElapsedTimeDbLoad(ms);
    emit signalRequestCompleted(this);
    return true;
}
