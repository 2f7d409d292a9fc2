#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class ZivraKeyStorageManager;

// Tells the user, once per login, that the system's security service is slow
// when a keychain call of the login has not returned after ten seconds.
class KeychainWarningController : public QObject
{
    Q_OBJECT

public:
    static constexpr int WatchdogIntervalMs = 10000;

    explicit KeychainWarningController(std::function<void()> warningCallback, QObject *parent = nullptr);

    void setLoginActive(bool active);
    void connectToKeyStorageManager(ZivraKeyStorageManager *manager);

    bool isLoginActive() const { return m_loginActive; }
    bool isWarningShown() const { return m_warningShown; }
    bool isWatchdogActive() const { return m_watchdog.isActive(); }
    // Tests shorten the ten seconds.
    void setWatchdogInterval(int ms) { m_watchdog.setInterval(ms); }

signals:
    void dismissWarning();

public slots:
    void onKeychainOperationStarted();
    void onKeychainOperationFinished();
    void onWatchdogTimeout();

private:
    std::function<void()> m_warningCallback;
    QTimer m_watchdog;
    bool m_loginActive = false;
    bool m_warningShown = false;
};
