#pragma once

#include <QObject>

// The message resend manager of the send worker.
class ZivraMessageResendMgr : public QObject
{
    Q_OBJECT

public:
    explicit ZivraMessageResendMgr(QObject *parent = nullptr);
    ~ZivraMessageResendMgr() override;

    // Whether resending runs; the flag says whether the change was asked for
    // by the user's setting.
    void startManager(bool userRequested);
    void shutdownManager(bool userRequested);
    bool isRunning() const { return m_running; }

private:
    bool m_running = false;
};
