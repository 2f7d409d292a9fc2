#include "crypto/keystorage/keychainwarningcontroller.h"

#include "crypto/keystorage/zivrakeystoragemanager.h"

#include <QDebug>

KeychainWarningController::KeychainWarningController(std::function<void()> warningCallback, QObject *parent)
    : QObject(parent)
    , m_warningCallback(std::move(warningCallback))
{
    m_watchdog.setSingleShot(true);
    m_watchdog.setInterval(WatchdogIntervalMs);
    connect(&m_watchdog, &QTimer::timeout, this, &KeychainWarningController::onWatchdogTimeout);
}

void KeychainWarningController::connectToKeyStorageManager(ZivraKeyStorageManager *manager)
{
    if (!manager)
        return;
    // Queued when the manager is called from another thread.
    connect(manager, &ZivraKeyStorageManager::keychainOperationStarted, this,
            &KeychainWarningController::onKeychainOperationStarted);
    connect(manager, &ZivraKeyStorageManager::keychainOperationFinished, this,
            &KeychainWarningController::onKeychainOperationFinished);
}

void KeychainWarningController::onKeychainOperationStarted()
{
    if (m_loginActive && !m_warningShown)
        m_watchdog.start();
}

void KeychainWarningController::onKeychainOperationFinished()
{
    if (m_watchdog.isActive())
        m_watchdog.stop();
}

void KeychainWarningController::onWatchdogTimeout()
{
    if (!m_loginActive || m_warningShown)
        return;
    m_warningShown = true;
    if (!m_warningCallback) {
        qWarning() << "[KeychainWarning] Warning callback is null, cannot show warning";
        return;
    }
    qWarning() << "[KeychainWarning] Watchdog fired — showing timeout warning to user";
    m_warningCallback();
}

void KeychainWarningController::setLoginActive(bool active)
{
    m_loginActive = active;
    if (active) {
        m_warningShown = false;
        return;
    }
    m_watchdog.stop();
    if (m_warningShown)
        emit dismissWarning();
}
