#include "messaging/users/zivrauser.h"

#include "messaging/pipeline/zivrasendcontext.h"
#include <QCoreApplication>

#include "ContactBackup.pb.h"
#include "environment/zivradatabasebackupstats.h"
#include "keys/zivrasession.h"
#include "runtime/zivranotifylist.h"
#include "runtime/zivraruntime.h"

namespace ZivraCore {

ZivraUser::ZivraUser(ZivraSession *session, const QString &userID, QObject *parent)
    : ZivraDBObject(parent)
    , m_session(session)
    , m_userID(userID)
{ }

ZivraUser::~ZivraUser() = default;

ZivraNotifyList *ZivraUser::getUserList()
{
    static ZivraNotifyList list;
    return &list;
}

void ZivraUser::clearUserCache()
{
    getUserList()->reset();
}

ZivraUser *ZivraUser::getSelfUser(ZivraSession *session)
{
    if (!session)
        return nullptr;
    const QList<QPointer<ZivraDBObject>> items = getUserList()->acquireItemList(true);
    for (const QPointer<ZivraDBObject> &item : items) {
        auto *user = qobject_cast<ZivraUser *>(item.data());
        if (user && user->getSession() == session && !user->getUserID().isEmpty()
            && user->getUserID() == session->userId())
            return user;
    }
    return nullptr;
}

QString ZivraUser::getDisplayName(bool fallback) const
{
    const QString name = (m_firstName + QLatin1Char(' ') + m_lastName).trimmed();
    if (fallback && name.size() < 2)
        return m_userID;
    return name;
}

int ZivraUser::loadDatabaseUserList(ZivraSession *session, bool dump, long long &elapsed)
{
    // The user table is not read yet: nothing is loaded.
    Q_UNUSED(session)
    Q_UNUSED(dump)
    elapsed = 0;
    return 0;
}

bool ZivraUser::backupDatabaseUserList(ZivraSession *session, ContactBackup *backup, ZivraDatabaseBackupStats &stats)
{
    if (!backup) {
        stats.succeeded = false;
        stats.errorText = QStringLiteral("Contact backup failed, no backup message.");
        return false;
    }
    qint64 count = 0;
    const QList<QPointer<ZivraDBObject>> items = getUserList()->acquireItemList(true);
    for (const QPointer<ZivraDBObject> &item : items) {
        auto *user = qobject_cast<ZivraUser *>(item.data());
        if (!user || (session && user->getSession() != session))
            continue;
        ContactBackup::Contact *contact = backup->add_contacts();
        contact->set_id(user->getUserID().toStdString());
        contact->set_idhash(user->userIDHash().toStdString());
        ++count;
    }
    // Runs on the database thread: read the runtime only once it exists.
    if (ZivraRuntime::m_initialized)
        backup->set_platformversion(ZivraRuntime::get()->m_platformVersion.toStdString());
    stats.contactCount = count;
    stats.succeeded = true;
    stats.errorText.clear();
    return true;
}

bool ZivraUser::restoreDatabaseUserList(ZivraSession *session, const ContactBackup &backup,
                                        ZivraDatabaseBackupStats &stats)
{
    // Storing users needs the user table, which is not written yet.
    Q_UNUSED(session)
    stats.contactCount = backup.contacts_size();
    stats.succeeded = false;
    stats.errorText = QStringLiteral("Contact restore is not available.");
    return false;
}

ZivraUser *ZivraUser::configureComplianceUser(const QString &botName, const QString &botKey,
                                              const QString &botUname, ZivraSession *session)
{
    if (ZivraSendContext::compliance() || botName.isEmpty() || botKey.isEmpty() || botUname.isEmpty())
        return nullptr;
    // The user list is not searchable by id yet: the bot user is made here
    // and owned by the session, or by the application object without one.
    QObject *owner = session ? static_cast<QObject *>(session) : static_cast<QObject *>(QCoreApplication::instance());
    auto *bot = new ZivraUser(session, botUname, owner);
    bot->setHasSigningKey(true);
    ZivraSendContext::setCompliance(bot);
    qInfo() << "DATA RETENTION: bot enabled, botName = " << botName;
    return bot;
}

} // namespace ZivraCore
