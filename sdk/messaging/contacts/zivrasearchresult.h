#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

// One directory search result.
class ZivraSearchResult : public QObject
{
    Q_OBJECT

public:
    explicit ZivraSearchResult(QObject *parent = nullptr);
    ~ZivraSearchResult() override;

    QString userId() const { return m_userId; }
    void setUserId(const QString &userId) { m_userId = userId; }
    QString displayName() const { return m_displayName; }
    void setDisplayName(const QString &displayName) { m_displayName = displayName; }

private:
    QString m_userId;
    QString m_displayName;
};

Q_DECLARE_METATYPE(ZivraSearchResult *)
