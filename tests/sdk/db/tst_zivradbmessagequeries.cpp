#include "db/zivradbadapter.h"
#include "support/messagefixture.h"

#include <gtest/gtest.h>

#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

using ZivraTest::MessageFixture;

namespace {

class MessageQueryTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_db.isValid()) << m_db.error().toStdString(); }

    MessageFixture m_db;
};

TEST_F(MessageQueryTest, FixtureHoldsItsRows)
{
    QMutexLocker locker(&ZivraDBAdapter::m_lock);
    QSqlQuery query(m_db.db());
    ASSERT_TRUE(query.exec("SELECT _id, msgID, tMsgID, timestamp, usec, type FROM Zivra_Message ORDER BY _id"));
    int count = 0;
    while (query.next()) {
        const int id = query.value(0).toInt();
        ASSERT_EQ(id, ++count);
        EXPECT_EQ(query.value(1).toString(), MessageFixture::msgID(id));
        EXPECT_EQ(query.value(1).isNull(), !MessageFixture::row(id).hasMsgID);
        EXPECT_EQ(query.value(2).toString().size(), 64);
        EXPECT_EQ(query.value(3).toLongLong() * 1000000 + query.value(4).toLongLong(), MessageFixture::time(id));
        EXPECT_EQ(query.value(5).toString(), QLatin1String(MessageFixture::row(id).type));
    }
    EXPECT_EQ(count, int(MessageFixture::rows().size()));
    ASSERT_TRUE(query.exec("SELECT group_concat(cid) FROM Zivra_Message_Translation") && query.next());
    EXPECT_EQ(query.value(0).toString(), QStringLiteral("4,10"));
}

} // namespace
