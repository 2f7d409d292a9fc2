#include "support/accountdatabase.h"
#include "db/zivradbadapter.h"
#include "keys/zivraappcontext.h"
#include "runtime/zivraruntime.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QMutexLocker>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

using ZivraCore::ZivraRuntime;

namespace {

qint64 s_now = 1700000000;
qint64 testClock()
{
    return s_now;
}

// A new account database with the whole schema, the bot tables included
// when asked.
class RouteTest : public ::testing::Test
{
protected:
    void open(bool botApi)
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(ZivraTest::useAccountFolder(m_dir.path()));
        const quint64 saved = ZivraRuntime::m_runtimeSettingMask;
        ZivraRuntime::m_runtimeSettingMask = botApi ? ZivraRuntime::RUNTIME_BOT_API_CLIENT : 0;
        QMutexLocker locker(&ZivraDBAdapter::m_lock);
        bool lockFailed = false;
        const bool opened =
            ZivraDBAdapter::getConnection(QStringLiteral("00") + QString(64, QLatin1Char('6')), lockFailed).isOpen();
        ZivraRuntime::m_runtimeSettingMask = saved;
        ASSERT_TRUE(opened);
    }

    void SetUp() override { ZivraDBAdapter::setMigrationClock(&testClock); }
    void TearDown() override
    {
        ZivraDBAdapter::setMigrationClock(nullptr);
        ZivraDBAdapter::closeAllConnections();
    }

    static QStringList routes()
    {
        QStringList result;
        QMutexLocker locker(&ZivraDBAdapter::m_lock);
        QSqlQuery query;
        EXPECT_TRUE(ZivraDBAdapter::loadMlsMigrations(query));
        EXPECT_TRUE(query.exec());
        const ZivraDBAdapter::MlsChatMigrationIndexes idx(query.record());
        while (query.next())
            result << query.value(idx.chatIdOrig).toString() + "->" + query.value(idx.chatIdNew).toString();
        result.sort();
        return result;
    }

    QTemporaryDir m_dir;
};

TEST_F(RouteTest, RoutesLiveAtLeastTwoMinutes)
{
    open(false);
    s_now = 1000;
    EXPECT_TRUE(ZivraDBAdapter::addMlsMigration("S-old", "mls-1"));
    s_now = 1001;
    EXPECT_TRUE(ZivraDBAdapter::addMlsMigration("peer-old", "mls-2"));

    s_now = 1120; // the first is 120 seconds old, the second 119
    EXPECT_EQ(ZivraDBAdapter::purgeMlsMigrations(), 1);
    EXPECT_EQ(routes(), QStringList { "peer-old->mls-2" });
    s_now = 1121;
    EXPECT_EQ(ZivraDBAdapter::purgeMlsMigrations(), 1);
    EXPECT_TRUE(routes().isEmpty());
}

TEST_F(RouteTest, OneRoutePerConversationAndDeletionByChat)
{
    open(false);
    EXPECT_TRUE(ZivraDBAdapter::addMlsMigration("S-a", "mls-1"));
    EXPECT_TRUE(ZivraDBAdapter::addMlsMigration("S-b", "mls-1"));
    EXPECT_TRUE(ZivraDBAdapter::addMlsMigration("S-c", "mls-2"));
    ZivraTest::LogCapture log;
    EXPECT_FALSE(ZivraDBAdapter::addMlsMigration("S-a", "mls-3"));
    EXPECT_EQ(log.matching("addMlsMigration, Error = ").size(), 1);
    EXPECT_EQ(routes(), (QStringList { "S-a->mls-1", "S-b->mls-1", "S-c->mls-2" }));

    ZivraDBAdapter::deleteMlsMigration("mls-1");
    EXPECT_EQ(routes(), QStringList { "S-c->mls-2" });
    ZivraDBAdapter::deleteMlsMigration("' OR 1=1 --");
    EXPECT_EQ(routes(), QStringList { "S-c->mls-2" });
}

TEST_F(RouteTest, KeyValuesInsertUpdateAndDelete)
{
    open(true);
    EXPECT_TRUE(ZivraDBAdapter::getKeyValue("k").isEmpty());
    EXPECT_TRUE(ZivraDBAdapter::addKeyValue("k", "one"));
    EXPECT_TRUE(ZivraDBAdapter::addKeyValue("other", "x"));
    EXPECT_EQ(ZivraDBAdapter::getKeyValue("k"), "one");
    EXPECT_TRUE(ZivraDBAdapter::addKeyValue("k", "two"));
    EXPECT_EQ(ZivraDBAdapter::getKeyValue("k"), "two");
    EXPECT_TRUE(ZivraDBAdapter::deleteKeyValue("k"));
    EXPECT_TRUE(ZivraDBAdapter::getKeyValue("k").isEmpty());
    EXPECT_EQ(ZivraDBAdapter::getKeyValue("other"), "x");
    EXPECT_TRUE(ZivraDBAdapter::clearAllKeyValues());
    EXPECT_TRUE(ZivraDBAdapter::getKeyValue("other").isEmpty());
}

TEST_F(RouteTest, KeyValuesFailQuietlyWithoutTheBotTables)
{
    open(false);
    ZivraTest::LogCapture log;
    EXPECT_FALSE(ZivraDBAdapter::addKeyValue("k", "v"));
    EXPECT_TRUE(ZivraDBAdapter::getKeyValue("k").isEmpty());
    EXPECT_FALSE(ZivraDBAdapter::deleteKeyValue("k"));
    EXPECT_FALSE(ZivraDBAdapter::clearAllKeyValues());
    EXPECT_EQ(log.matching("select KeyValue: SQL error").size(), 2);
    EXPECT_TRUE(log.matching("insert KeyValue").isEmpty());
    EXPECT_EQ(log.matching("Critical:").size(), 0);
}

} // namespace
