#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

// The fixed table of service regions of the running environment and the
// region the user has chosen, which lives in the settings store under
// "regionDisplayName" (never cached here).
class RegionMgr : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<QVariantMap> allRegions READ getAllRegions CONSTANT)
    Q_PROPERTY(QVariantMap defaultRegion READ getDefaultRegion CONSTANT)

public:
    explicit RegionMgr(QObject *parent = nullptr);
    ~RegionMgr() override;

    QList<QVariantMap> getAllRegions() const { return m_regions; }
    QVariantMap getDefaultRegion() const;

    // "" when no row has that display name.
    QString getEndpointForRegion(const QString &name) const;
    std::optional<QVariantMap> getRegionByIdentifier(const QString &identifier) const;
    std::optional<QVariantMap> getRegionByDisplayName(const QString &name) const;

    Q_INVOKABLE void selectRegionDisplayName(const QString &regionDisplayName);
    void saveSelectedRegionDisplayName(const QString &regionDisplayName);
    Q_INVOKABLE QString getSelectedRegionDisplayName() const;
    // The stored region's row, or the default region.
    QVariantMap getSelectedRegion() const;
    void clearSelectedRegionDisplayName();
    void setDefaultUrlForGuestUser();

private:
    QList<QVariantMap> m_regions;
};
