#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// The user-interface side that the facade talks to. The client's
// application controller derives from it and supplies its QML root.
class ZivraClientSDKAbstractUI : public QObject
{
    Q_OBJECT

public:
    explicit ZivraClientSDKAbstractUI(QObject *parent = nullptr);
    ~ZivraClientSDKAbstractUI() override;

    // Connects the services' requests for the user: proxy credentials and
    // the database error screen. Call after the services exist.
    void connectServices();

    // The root object of the QML scene; null while there is none.
    virtual QObject *qmlRoot() const { return nullptr; }
    // Archives the log files; the archive's path, or empty when it failed.
    virtual QString archiveLogs() { return QString(); }

    bool isDbCorrupt() const { return m_dbCorrupt; }

    // Dialogs the client shows; the base shows nothing.
    virtual void showMessageBox(const QString &text, const QString &title, const QStringList &buttons,
                                std::function<void(int)> callback, bool flag, const QJsonObject &extras)
    {
        Q_UNUSED(text) Q_UNUSED(title) Q_UNUSED(buttons) Q_UNUSED(callback) Q_UNUSED(flag) Q_UNUSED(extras)
    }
    virtual void hidePopupMessageBox() { }
    // The proxy-credentials prompt, pre-filled.
    virtual void showGetProxySettingsMessageBox(const QString &user, const QString &password)
    {
        Q_UNUSED(user) Q_UNUSED(password)
    }

signals:
    void dbCorruptChanged();
    // The user is to be asked for proxy credentials.
    void signalProxySettingsRequested();

public slots:
    bool slotShowDbError();
    void slotNeedProxySettings();

private:
    bool m_dbCorrupt = false;
    bool m_logsArchived = false;
    QString m_archivePath;
};
