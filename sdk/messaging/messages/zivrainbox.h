#pragma once

#include "messaging/messages/zivramessage.h"

namespace ZivraCore {

// A received message.
class ZivraInbox : public ZivraMessage
{
    Q_OBJECT

public:
    ZivraInbox(ZivraSession *session, ZivraConvo *convo, QObject *parent = nullptr);
    // From the current row of a query on the message table.
    ZivraInbox(const QSqlQuery &query, const ZivraDBAdapter::MessageTranslationCombineIndexes &indexes,
               ZivraConvo *convo, ZivraSession *session);
    ~ZivraInbox() override;

    bool isInbox() const override { return true; }
    void ZivraDBObjectBase() override { }
};

} // namespace ZivraCore

Q_DECLARE_METATYPE(ZivraCore::ZivraInbox *)
