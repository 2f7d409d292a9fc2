#include <gtest/gtest.h>

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

#include "db/zivradbadapter.h"
#include "keys/zivraappcontext.h"
#include "keys/zivracryptointerface.h"
#include "keys/zivrasession.h"
#include "support/accountdatabase.h"
#include "support/logcapture.h"
#include "util/zivraerror.h"

namespace {

using ZivraCore::ZivraError;
using ZivraCore::ZivraSession;

class ErrorRecords : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(ZivraTest::prepareAccountDatabase(m_dir.path(), ZivraTest::databaseKey('e')));
        exec("INSERT INTO Zivra_Message (_id, msgID) VALUES (1, 'm1'), (2, 'm2')");
        exec("INSERT INTO Zivra_User (_id, userIDHash) VALUES (1, 'hashA')");

        m_session = std::make_unique<ZivraSession>(QStringLiteral("error-test-user"));
        installContext();
    }

    void TearDown() override
    {
        ZivraSession::setCryptoContext(nullptr);
        m_session.reset();
        ZivraDBAdapter::closeAllConnections();
    }

    static void installContext()
    {
        auto *ctx = new ZivraCryptoInterfaceContext();
        ASSERT_TRUE(ctx->generateLocalStorageKey());
        ZivraSession::setCryptoContext(ctx);
    }

    static void exec(const char *sql)
    {
        QSqlQuery query(ZivraDBAdapter::getConnection());
        ASSERT_TRUE(query.exec(QString::fromLatin1(sql))) << sql;
    }

    static int rowCount()
    {
        QSqlQuery query(ZivraDBAdapter::getConnection());
        if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM Zivra_Error")) || !query.next())
            return -1;
        return query.value(0).toInt();
    }

    static QSqlRecord row(int id)
    {
        QSqlQuery query(ZivraDBAdapter::getConnection());
        query.prepare(QStringLiteral("SELECT * FROM Zivra_Error WHERE _id = ?"));
        query.addBindValue(id);
        if (!query.exec() || !query.next())
            return QSqlRecord();
        return query.record();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<ZivraSession> m_session;
};

TEST_F(ErrorRecords, TextIsStoredEncryptedAndReadsBackEqual)
{
    const QString text = QStringLiteral("Message delivery failure, check your network connection.");
    ZivraError created(m_session.get(), 2002, text, 1, QString());
    EXPECT_EQ(created.getId(), 1);
    EXPECT_EQ(created.getErrString(), text);

    const QSqlRecord stored = row(1);
    ASSERT_FALSE(stored.isEmpty());
    const QByteArray column = stored.value(QStringLiteral("stringSec")).toByteArray();
    EXPECT_FALSE(column.isEmpty());
    EXPECT_NE(column, text.toUtf8());
    EXPECT_FALSE(column.contains("delivery failure"));
    EXPECT_EQ(stored.value(QStringLiteral("code")).toInt(), 2002);
    EXPECT_EQ(stored.value(QStringLiteral("msgRef")).toInt(), 1);
    EXPECT_TRUE(stored.value(QStringLiteral("userRef")).isNull());

    ZivraError loaded(m_session.get(), 1);
    EXPECT_EQ(loaded.getId(), 1);
    EXPECT_EQ(loaded.getCode(), 2002);
    EXPECT_EQ(loaded.getMsgRef(), 1);
    EXPECT_TRUE(loaded.getUserRef().isEmpty());
    EXPECT_EQ(loaded.getErrString(), text);
}

TEST_F(ErrorRecords, RowIdsCountUpFromOne)
{
    ZivraError first(m_session.get(), 1, QStringLiteral("one"), 1, QString());
    ZivraError second(m_session.get(), 2, QStringLiteral("two"), 2, QString());
    EXPECT_EQ(first.getId(), 1);
    EXPECT_EQ(second.getId(), 2);
    EXPECT_EQ(ZivraError::getNextId(), 3);
    EXPECT_EQ(rowCount(), 2);
}

TEST_F(ErrorRecords, UserReferenceAloneIsEnoughAndMessageReferenceIsNull)
{
    ZivraError error(m_session.get(), 24, QStringLiteral("%1 is currently not an active user."), 0,
                     QStringLiteral("hashA"));
    ASSERT_EQ(error.getId(), 1);
    const QSqlRecord stored = row(1);
    EXPECT_EQ(stored.value(QStringLiteral("userRef")).toString(), QStringLiteral("hashA"));
    EXPECT_TRUE(stored.value(QStringLiteral("msgRef")).isNull());
    EXPECT_EQ(ZivraError(m_session.get(), 1).getUserRef(), QStringLiteral("hashA"));
}

TEST_F(ErrorRecords, IncompleteRecordIsNeverWritten)
{
    ZivraTest::LogCapture log;
    ZivraError error(m_session.get(), 9, QStringLiteral("lost"), 0, QString());
    EXPECT_EQ(error.getId(), -1);
    EXPECT_FALSE(error.save());
    EXPECT_EQ(log.matching(QStringLiteral("ZivraError save failure: incomplete data")).size(), 2);
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(ErrorRecords, LoadingEmptyOrMissingIdsGivesEmptyRecords)
{
    ZivraError none(m_session.get(), -1);
    EXPECT_EQ(none.getId(), -1);
    EXPECT_EQ(none.getCode(), 0);
    EXPECT_EQ(none.getMsgRef(), 0);
    EXPECT_TRUE(none.getUserRef().isEmpty());

    ZivraError missing(m_session.get(), 99);
    EXPECT_EQ(missing.getId(), -1);
    EXPECT_EQ(missing.getCode(), 0);
}

TEST_F(ErrorRecords, UnchangedRecordIsNotSavedAgainButAModifiedOneIsUpdated)
{
    ZivraError error(m_session.get(), 5, QStringLiteral("five"), 1, QString());
    ASSERT_EQ(error.getId(), 1);
    EXPECT_FALSE(error.save());
    EXPECT_EQ(rowCount(), 1);

    error.setModified(true);
    EXPECT_TRUE(error.save());
    EXPECT_FALSE(error.isModified());
    EXPECT_EQ(rowCount(), 1);
    EXPECT_EQ(ZivraError(m_session.get(), 1).getErrString(), QStringLiteral("five"));
}

TEST_F(ErrorRecords, WithoutACryptoContextTheTextIsEmptyUntilOneExists)
{
    ZivraError error(m_session.get(), 3, QStringLiteral("suspended"), 1, QString());
    ASSERT_EQ(error.getId(), 1);

    ZivraCryptoInterfaceContext *ctx = ZivraSession::_ctx;
    const QByteArray key = ctx->localStorageKey();
    ZivraSession::setCryptoContext(nullptr);

    ZivraTest::LogCapture log;
    ZivraError loaded(m_session.get(), 1);
    EXPECT_TRUE(loaded.getErrString().isEmpty());
    EXPECT_TRUE(log.contains(
        QStringLiteral("ZivraError::activeSessionDecryptErrorString: crypto context torn down (session closing).")));

    ZivraSession::setCryptoContext(new ZivraCryptoInterfaceContext(key));
    EXPECT_EQ(loaded.getErrString(), QStringLiteral("suspended"));

    // No session at all counts the same as no context.
    ZivraError orphan(nullptr, 1);
    EXPECT_TRUE(orphan.getErrString().isEmpty());
}

TEST_F(ErrorRecords, CreatedWhileClosingStoresAnEmptyValue)
{
    ZivraSession::setCryptoContext(nullptr);
    ZivraTest::LogCapture log;
    ZivraError error(m_session.get(), 3, QStringLiteral("late"), 1, QString());
    ASSERT_EQ(error.getId(), 1);
    EXPECT_TRUE(log.contains(
        QStringLiteral("ZivraError::activeSessionEncryptErrorString: crypto context torn down (session closing).")));
    EXPECT_TRUE(row(1).value(QStringLiteral("stringSec")).toByteArray().isEmpty());
    installContext();
    EXPECT_TRUE(ZivraError(m_session.get(), 1).getErrString().isEmpty());
}

TEST_F(ErrorRecords, DeleteRemovesTheRowAndLaterSavesDoNothing)
{
    ZivraError error(m_session.get(), 3, QStringLiteral("gone"), 1, QString());
    ASSERT_EQ(rowCount(), 1);
    error.dodelete();
    EXPECT_TRUE(error.isDeleted());
    EXPECT_EQ(rowCount(), 0);
    error.setModified(true);
    EXPECT_FALSE(error.save());
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(ErrorRecords, DeletingTheMessageDeletesItsErrors)
{
    ZivraError a(m_session.get(), 1, QStringLiteral("a"), 1, QString());
    ZivraError b(m_session.get(), 2, QStringLiteral("b"), 2, QString());
    ASSERT_EQ(rowCount(), 2);
    exec("DELETE FROM Zivra_Message WHERE _id = 1");
    EXPECT_EQ(rowCount(), 1);
    EXPECT_EQ(ZivraError(m_session.get(), 1).getId(), -1);
    EXPECT_EQ(ZivraError(m_session.get(), 2).getId(), 2);
}

TEST_F(ErrorRecords, FailedInsertLeavesTheRecordNewSoALaterSaveWritesIt)
{
    exec("CREATE TRIGGER refuse_errors BEFORE INSERT ON Zivra_Error BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ZivraTest::LogCapture log;
    ZivraError error(m_session.get(), 7, QStringLiteral("retry me"), 1, QString());
    EXPECT_EQ(error.getId(), -1);
    EXPECT_FALSE(log.matching(QStringLiteral("ERROR-ENTRY SAVE: Failed, NOT inserted id=")).isEmpty());
    EXPECT_EQ(rowCount(), 0);

    exec("DROP TRIGGER refuse_errors");
    EXPECT_TRUE(error.save());
    EXPECT_EQ(error.getId(), 1);
    EXPECT_EQ(ZivraError(m_session.get(), 1).getErrString(), QStringLiteral("retry me"));
}

TEST(ErrorRecordStatements, InsertAndUpdateTexts)
{
    EXPECT_EQ(ZivraError::getInsertQueryStr(),
              QStringLiteral("INSERT INTO Zivra_Error( _id, stringSec, code, userRef, msgRef ) VALUES( :_id, "
                             ":stringSec, :code, :userRef, :msgRef )"));
    EXPECT_EQ(ZivraError::getUpdateQueryStr(),
              QStringLiteral("UPDATE Zivra_Error SET stringSec=:stringSec, code=:code, userRef=:userRef, "
                             "msgRef=:msgRef WHERE _id=:_id"));
}

} // namespace
