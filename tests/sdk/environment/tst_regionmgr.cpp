// The region table of each environment and the stored selection.

#include <gtest/gtest.h>

#include <QStringList>
#include <QUrl>

#include "environment/regionmgr.h"
#include "settings/zivrasettings.h"
#include "settingstestenv.h"

using ZivraCore::ZivraRuntime;

namespace {

QStringList column(const QList<QVariantMap> &rows, const char *key)
{
    QStringList values;
    for (const QVariantMap &row : rows)
        values << row.value(key).toString();
    return values;
}

struct TableCase
{
    int environment;
    QStringList names;
    QStringList identifiers;
    QString defaultName;
    QString defaultIdentifier;
};

class RegionTableTest : public ZivraSettingsTest::DataFolderTest, public ::testing::WithParamInterface<TableCase>
{
};

TEST_P(RegionTableTest, RowsAndDefaultFollowTheEnvironment)
{
    const TableCase &c = GetParam();
    setEdition(ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, c.environment);
    RegionMgr regions;
    const QList<QVariantMap> rows = regions.getAllRegions();
    EXPECT_EQ(column(rows, "displayName"), c.names);
    EXPECT_EQ(column(rows, "identifier"), c.identifiers);
    EXPECT_EQ(regions.property("allRegions").value<QList<QVariantMap>>(), rows);

    for (const QVariantMap &row : rows) {
        const QUrl endpoint(row.value("endpoint").toString());
        EXPECT_EQ(endpoint.scheme(), "https") << row.value("displayName").toString().toStdString();
        EXPECT_TRUE(endpoint.path().isEmpty());
    }
    QStringList endpoints = column(rows, "endpoint");
    endpoints.removeDuplicates();
    EXPECT_EQ(endpoints.size(), rows.size());

    const QVariantMap def = regions.getDefaultRegion();
    EXPECT_EQ(def.size(), 3);
    EXPECT_EQ(def.value("displayName").toString(), c.defaultName);
    EXPECT_EQ(def.value("identifier").toString(), c.defaultIdentifier);
    if (!rows.isEmpty()) {
        EXPECT_EQ(def, rows.first());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Environments, RegionTableTest,
    ::testing::Values(
        TableCase { 0,
                    { "United States (Oregon)", "Canada (Central)", "Europe (London)" },
                    { "us-west-2", "ca-central-1", "eu-west-2" },
                    "United States (Oregon)",
                    "us-west-2" },
        TableCase { 1,
                    { "United States (N. Virginia)", "Canada (Central)", "Europe (London)", "Europe (Germany)" },
                    { "us-east-1", "ca-central-1", "eu-west-2", "eusc-de-east-1" },
                    "United States (N. Virginia)",
                    "us-east-1" },
        TableCase { 2, { "United States (N. Virginia)" }, { "us-east-1" }, "United States (N. Virginia)", "us-east-1" },
        TableCase { 3,
                    { "United States (N. Virginia)", "Asia Pacific (Tokyo)", "Asia Pacific (Singapore)",
                      "Asia Pacific (Sydney)", "Asia Pacific (Malaysia)", "Canada (Central)", "Europe (Frankfurt)",
                      "Europe (Zurich)", "Europe (Stockholm)", "Europe (London)" },
                    { "us-east-1", "ap-northeast-1", "ap-southeast-1", "ap-southeast-2", "ap-southeast-5",
                      "ca-central-1", "eu-central-1", "eu-central-2", "eu-north-1", "eu-west-2" },
                    "United States (N. Virginia)",
                    "us-east-1" },
        TableCase { 7, {}, {}, "United States (N. Virginia)", "us-east-1" }),
    [](const ::testing::TestParamInfo<TableCase> &info) { return "env" + std::to_string(info.param.environment); });

class RegionSelectionTest : public ZivraSettingsTest::DataFolderTest
{
protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        ZivraSettings::init();
    }
};

TEST_F(RegionSelectionTest, OnlyTheGermanBetaRowIsDisabled)
{
    RegionMgr regions; // beta
    for (const QVariantMap &row : regions.getAllRegions()) {
        const bool german = row.value("displayName") == "Europe (Germany)";
        EXPECT_EQ(row.contains("disabled"), german);
        if (german) {
            EXPECT_EQ(row.value("disabled"), QVariant(QStringLiteral("true")));
        }
    }
    // Choosing it directly still stores it unchanged.
    regions.selectRegionDisplayName("Europe (Germany)");
    EXPECT_EQ(regions.getSelectedRegionDisplayName(), "Europe (Germany)");
    EXPECT_EQ(regions.getSelectedRegion().value("identifier").toString(), "eusc-de-east-1");
}

TEST_F(RegionSelectionTest, SelectionLivesInTheSettingsStore)
{
    RegionMgr regions;
    EXPECT_EQ(regions.getSelectedRegionDisplayName(), "");
    EXPECT_EQ(regions.getSelectedRegion(), regions.getDefaultRegion());

    QMetaObject::invokeMethod(&regions, "selectRegionDisplayName", Q_ARG(QString, "Europe (London)"));
    EXPECT_EQ(ZivraSettings::settingsInstance->regionDisplayName(), "Europe (London)");
    EXPECT_EQ(regions.getSelectedRegion().value("identifier").toString(), "eu-west-2");

    // A stale name (another environment's row) falls back to the default.
    regions.saveSelectedRegionDisplayName("Asia Pacific (Tokyo)");
    EXPECT_EQ(regions.getSelectedRegionDisplayName(), "Asia Pacific (Tokyo)");
    EXPECT_EQ(regions.getSelectedRegion(), regions.getDefaultRegion());

    regions.clearSelectedRegionDisplayName();
    EXPECT_EQ(regions.getSelectedRegionDisplayName(), "");
}

TEST_F(RegionSelectionTest, LookupsAreExact)
{
    RegionMgr regions;
    EXPECT_FALSE(regions.getEndpointForRegion("Canada (Central)").isEmpty());
    EXPECT_EQ(regions.getEndpointForRegion("us-east-1"), "");
    EXPECT_EQ(regions.getEndpointForRegion("canada (central)"), "");
    ASSERT_TRUE(regions.getRegionByIdentifier("ca-central-1").has_value());
    EXPECT_EQ(regions.getRegionByIdentifier("ca-central-1")->value("displayName").toString(), "Canada (Central)");
    EXPECT_FALSE(regions.getRegionByIdentifier("Canada (Central)").has_value());
    EXPECT_FALSE(regions.getRegionByDisplayName("Mars").has_value());
}

struct GuestCase
{
    int environment;
    int clientType;
    QString expected;
};

TEST_F(RegionSelectionTest, GuestDefaultDependsOnEnvironmentAndEdition)
{
    const GuestCase cases[] = {
        { 0, ZivraRuntime::ZIVRA_CLIENT_MESSENGER, "United States (Oregon)" },
        { 1, ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE, "United States (N. Virginia)" },
        { 3, ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, "United States (N. Virginia)" },
        { 2, ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, "United States (N. Virginia)" },
        { 3, ZivraRuntime::ZIVRA_CLIENT_MESSENGER, "" },
        { 3, ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE, "" },
    };
    for (const GuestCase &c : cases) {
        setEdition(c.clientType, c.environment);
        RegionMgr regions;
        regions.selectRegionDisplayName("Europe (London)");
        regions.setDefaultUrlForGuestUser();
        EXPECT_EQ(regions.getSelectedRegionDisplayName(), c.expected)
            << "environment " << c.environment << " client " << c.clientType;
    }
}

} // namespace
