#pragma once

#include "db/zivradbadapter.h"
#include "db/zivradbobject.h"
#include "messaging/messages/zivramsgtype.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QtGlobal>

namespace ZivraCore {

class ZivraConvo;
class ZivraError;
class ZivraSession;

// One upload error kept in a message body.
struct ZivraUploadError
{
    // 1: the general kind.
    int code = 1;
    QString platformId;
    QString text;
    QString detail;
};

// A message of a conversation, received (ZivraInbox) or sent (ZivraOutbox).
class ZivraMessage : public ZivraDBObject
{
    Q_OBJECT

public:
    enum TransferState : qint32 {
        StateUndownloaded = 0,
        StateDownloaded = 1,
        StateUnsent = 2,
        StateSentError = 3,
        StateSent = 4,
        StateResend = 6,
    };
    Q_ENUM(TransferState)

    static constexpr int GENERAL_UPLOAD_ERROR = 1;

    ZivraMessage(ZivraSession *session, ZivraConvo *convo, QObject *parent = nullptr);
    // From the current row of a query on the message table; columns the
    // result lacks keep their defaults.
    ZivraMessage(TransferState state, bool inbound, const QSqlQuery &query,
                 const ZivraDBAdapter::MessageTranslationCombineIndexes &indexes, ZivraConvo *convo,
                 ZivraSession *session);
    ~ZivraMessage() override;

    virtual bool isInbox() const = 0;

    // Creates, saves and keeps an error record for this message.
    void addError(int code, const QString &text);
    // Drops and destroys the error records, deleting their rows first when
    // asked.
    void clearErrors(bool deleteRows);
    // Loads the error records that refer to this message.
    QList<ZivraError *> fetchErrors();
    QList<ZivraError *> errors() const;
    bool hasUnreadError() const { return m_unreadError; }

    void addGeneralUploadError(const QString &text, const QString &detail);
    // true: every upload error; false: the first one of the general kind.
    void clearGeneralUploadError(bool all);
    QList<ZivraUploadError> uploadErrors() const { return m_uploadErrors; }

    using ZivraDBObject::dodelete;
    // With deleteRow: leaves the conversation, asks the file-transfer
    // service to remove the stored content of the message's file and
    // deletes the row (its errors go with it).
    void dodelete(bool deleteRow);
    // Why the message is being deleted ("expired", "deleted", "other").
    QString deletionReason() const { return m_deletionReason; }
    void setDeletionReason(const QString &reason) { m_deletionReason = reason; }
    // The serialized MessageBody as stored.
    QByteArray bodyData() const { return m_bodyData; }

    // Publishes a change of the message to its conversation's message list.
    void performDataUpdate();

    ZivraSession *session() const { return m_session; }
    ZivraConvo *convo() const;
    QString msgID() const { return m_msgID; }
    void setMsgID(const QString &msgID) { m_msgID = msgID; }
    QString vGroupID() const { return m_vGroupID; }
    void setvGroupID(const QString &vGroupID) { m_vGroupID = vGroupID; }
    ZivraMsgType msgType() const { return m_msgType; }
    void setMsgType(ZivraMsgType type) { m_msgType = type; }
    // 8 while not classified.
    int msgClass() const { return m_msgClass; }
    void setMsgClass(int msgClass) { m_msgClass = msgClass; }
    TransferState transferState() const { return m_transferState; }
    void setTransferState(TransferState state) { m_transferState = state; }
    // Marks the message failed.
    void setNetworkError();
    qint64 clientMSN() const { return m_clientMSN; }
    void setClientMSN(qint64 clientMSN) { m_clientMSN = clientMSN; }
    // Timestamp x 1,000,000 + microseconds.
    qint64 msgTime() const { return m_msgTime; }
    void setMsgTime(qint64 msgTime) { m_msgTime = msgTime; }
    QString senderIdHash() const { return m_senderIdHash; }
    void setSenderIdHash(const QString &hash) { m_senderIdHash = hash; }
    qint64 ttl() const { return m_ttl; }
    void setTtl(qint64 ttl) { m_ttl = ttl; }
    bool isRead() const { return m_isRead; }
    // Set once: a read message stays read.
    void setIsRead();
    bool pendingNotification() const { return m_pendingNotification; }
    void setPendingNotification(bool pending) { m_pendingNotification = pending; }

protected:
    ZivraSession *m_session = nullptr;
    QPointer<ZivraConvo> m_convo;
    QString m_msgID;
    QString m_vGroupID;
    ZivraMsgType m_msgType = MsgType_Unsupported;
    int m_msgClass = MsgClass_Unclassified;
    TransferState m_transferState = StateUndownloaded;
    qint64 m_clientMSN = 0;
    qint64 m_msgTime = 0;
    QString m_senderIdHash;
    qint64 m_ttl = 0;
    bool m_isRead = false;
    bool m_pendingNotification = false;
    bool m_unreadError = false;
    QList<ZivraError *> m_errors;
    QList<ZivraUploadError> m_uploadErrors;
    QString m_deletionReason;
    QByteArray m_bodyData;
};

} // namespace ZivraCore

Q_DECLARE_METATYPE(ZivraCore::ZivraMessage *)
