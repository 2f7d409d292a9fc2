#pragma once

#include "messaging/convos/zivraconvo.h"

#include "messaging/users/zivrauservalidateupdate.h"

#include <QJsonArray>
#include <QMutex>
#include <QPointer>

#include <atomic>

namespace ZivraCore {
class ZivraConvo;
class ZivraSession;
class ZivraUser;
} // namespace ZivraCore

// An outgoing message's request: it validates its recipients (USER
// VALIDATION UPDATE) and then sends (MESSAGE SEND, taken from its follow-up
// queue). The message pipeline owns it.
class ZivraSendContext : public ZivraUserValidateUpdate
{
    Q_OBJECT

public:
    ZivraSendContext(ZivraCore::ZivraSession *session, ZivraCore::ZivraConvo *convo,
                     const QList<ZivraCore::ZivraUser *> &recipients, qint64 callerTag);
    ~ZivraSendContext() override;

    ZivraCore::ZivraConvo *convo() const { return m_convo.data(); }
    QJsonArray tdfTags() const { return m_tdfTags; }
    void setTdfTags(const QJsonArray &tags) { m_tdfTags = tags; }
    bool isMLS() const { return m_isMLS; }
    void setIsMLS(bool isMLS) { m_isMLS = isMLS; }

    // TDF tags of the message (copied from the conversation when it has
    // none).
    QJsonArray m_tdfTags;
    // The conversation; may be null.
    QPointer<ZivraCore::ZivraConvo> m_convo;
    // Taken from the conversation's isMLS.
    bool m_isMLS = false;

    // Send statistics of the upload path.
    static std::atomic<qint64> m_totalRequests;
    static std::atomic<qint64> m_totalElapsedTime;
    // The data-retention recipient of every message sent from now on; null clears it.
    static void setCompliance(ZivraCore::ZivraUser *bot);
    static ZivraCore::ZivraUser *compliance();

signals:
    void signalRequestCompleted(ZivraSendContext *context);

protected:
    void complete() override;
};

Q_DECLARE_METATYPE(ZivraSendContext *)
