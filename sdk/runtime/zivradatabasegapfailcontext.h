#pragma once

#include "net/zivrarequestcontext.h"

// Fails the outgoing messages of a range of client message sequence numbers
// whose send confirmation never came; runs on the database thread.
class ZivraDatabaseGapFailContext : public ZivraRequestContext
{
    Q_OBJECT

public:
    ZivraDatabaseGapFailContext(ZivraCore::ZivraSession *session, qint64 beginGapMSN, qint64 endGapMSN,
                                qint64 callerTag = 0);
    ~ZivraDatabaseGapFailContext() override;

    ZivraHttpRequest *makeRequest() override;
    void processResponse() override;
    bool processAbort(bool noRetry) override;
    bool processTaskExecution() override;

    qint64 m_beginGapMSN = 0;
    qint64 m_endGapMSN = 0;

signals:
    void signalRequestCompleted(ZivraDatabaseGapFailContext *context);
};

Q_DECLARE_METATYPE(ZivraDatabaseGapFailContext *)
