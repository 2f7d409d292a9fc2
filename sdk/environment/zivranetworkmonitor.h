#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class ZivraClientSdkPrivate;
class ZivraClientSDKAbstractUI;
class ZivraServerCheckContext;

// Finds out, after a change that may have cut the client off, whether the
// account's server answers again: one probe at once and one a second for a
// short burst, ending at the first success or at the proxy prompt.
class ZivraNetworkMonitor : public QObject
{
    Q_OBJECT

public:
    // A burst is one probe at the start and one on each tick up to this one.
    static constexpr int MAX_TICKS = 11;

    ZivraNetworkMonitor(ZivraClientSdkPrivate *sdk, ZivraClientSDKAbstractUI *ui);
    ~ZivraNetworkMonitor() override;

    void initTmr();
    bool isChecking() const { return m_timer.isActive(); }
    int tickCount() const { return m_tickCount; }

public slots:
    void startChecking();
    void networkConnectionCheck();

private:
    void onTick();
    void onResult(ZivraServerCheckContext *context);

    QPointer<ZivraClientSdkPrivate> m_sdk;
    QPointer<ZivraClientSDKAbstractUI> m_ui;
    QTimer m_timer;
    int m_tickCount = 0;
};
