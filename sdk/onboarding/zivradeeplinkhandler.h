#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

// Receives the application's deep links of one URL scheme and republishes
// them with activate().
class ZivraDeepLinkHandler : public QObject
{
    Q_OBJECT

public:
    ZivraDeepLinkHandler(const QString &scheme, QObject *parent = nullptr);
    ~ZivraDeepLinkHandler() override;

    QString scheme() const { return m_scheme; }

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void activate(const QUrl &url);

public slots:
    void handleDeepLink(const QUrl &url);

private:
    QString m_scheme;
};
