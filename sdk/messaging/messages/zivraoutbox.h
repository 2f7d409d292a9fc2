#pragma once

#include "messaging/messages/zivramessage.h"

namespace ZivraCore {

// A sent message.
class ZivraOutbox : public ZivraMessage
{
    Q_OBJECT

public:
    ZivraOutbox(ZivraSession *session, ZivraConvo *convo, QObject *parent = nullptr);
    // From the current row of a query on the message table.
    ZivraOutbox(const QSqlQuery &query, const ZivraDBAdapter::MessageTranslationCombineIndexes &indexes,
               ZivraConvo *convo, ZivraSession *session);
    ~ZivraOutbox() override;

    bool isInbox() const override { return false; }
    void ZivraDBObjectBase() override { }
};

} // namespace ZivraCore

Q_DECLARE_METATYPE(ZivraCore::ZivraOutbox *)
