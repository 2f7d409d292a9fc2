#pragma once

#include "db/zivradbobject.h"

#include <QString>
#include <QtGlobal>

class ContactBackup;
class ZivraDatabaseBackupStats;
class ZivraNotifyList;

namespace ZivraCore {

class ZivraSession;

// A known user (a contact, a room member, an app).
class ZivraUser : public ZivraDBObject
{
    Q_OBJECT

public:
    ZivraUser(ZivraSession *session, const QString &userID, QObject *parent = nullptr);
    ~ZivraUser() override;

    void ZivraDBObjectBase() override { }

    // The class-wide list of all known users, keyed by user id hash; never
    // null.
    static ZivraNotifyList *getUserList();
    // Empties the user list, releasing every user it held.
    static void clearUserCache();
    // The signed-in user of `session` among the loaded users, or null.
    static ZivraUser *getSelfUser(ZivraSession *session);
    static int loadDatabaseUserList(ZivraSession *session, bool dump, long long &elapsed);
    static bool backupDatabaseUserList(ZivraSession *session, ContactBackup *backup, ZivraDatabaseBackupStats &stats);
    static bool restoreDatabaseUserList(ZivraSession *session, const ContactBackup &backup,
                                        ZivraDatabaseBackupStats &stats);

    // Makes the data-retention bot the extra recipient of sent messages when
    // none is set yet and all three texts are given; returns that user or null.
    static ZivraUser *configureComplianceUser(const QString &botName, const QString &botKey, const QString &botUname,
                                              ZivraSession *session);

    // May be empty.
    QString getUserID() const { return m_userID; }
    ZivraSession *getSession() const { return m_session; }
    QString userIDHash() const { return m_userIDHash; }
    void setUserIDHash(const QString &hash) { m_userIDHash = hash; }
    bool hasSigningKey() const { return m_hasSigningKey; }
    void setFirstName(const QString &name) { m_firstName = name; }
    void setLastName(const QString &name) { m_lastName = name; }
    // The full name, trimmed; with `fallback`, the user ID when the name is
    // shorter than 2 characters.
    QString getDisplayName(bool fallback) const;
    void setHasSigningKey(bool has) { m_hasSigningKey = has; }

private:
    ZivraSession *m_session = nullptr;
    QString m_userID;
    QString m_userIDHash;
    bool m_hasSigningKey = false;
    QString m_firstName;
    QString m_lastName;
};

} // namespace ZivraCore

Q_DECLARE_METATYPE(ZivraCore::ZivraUser *)
