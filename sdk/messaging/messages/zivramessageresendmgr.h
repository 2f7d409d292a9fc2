#pragma once

#include <QObject>

// The message resend manager of the send worker.
class ZivraMessageResendMgr : public QObject
{
    Q_OBJECT

public:
    explicit ZivraMessageResendMgr(QObject *parent = nullptr);
    ~ZivraMessageResendMgr() override;
};
