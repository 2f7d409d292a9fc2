#pragma once

// A database service on an encrypted temporary database, logged in or not,
// for the database service and database request tests.

#include "tst_services_support.h"

#include "db/zivradbadapter.h"
#include "keys/zivrasession.h"
#include "support/accountdatabase.h"
#include "net/zivrarequestcontext.h"
#include "runtime/zivradatabaseservice.h"
#include "runtime/zivradatabasethread.h"

#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <atomic>
#include <functional>

namespace ZivraServiceTest {

// A local request whose work is a function run on the database thread.
class LocalTestContext : public ZivraRequestContext
{
    Q_OBJECT

public:
    explicit LocalTestContext(bool local = true)
        : ZivraRequestContext(ReqDatabaseLoad, 0, nullptr)
    {
        m_taskExecution = local;
    }

    bool processTaskExecution() override
    {
        m_ranOn = QThread::currentThread();
        if (m_work)
            m_work();
        ++m_executions;
        emit signalRequestCompleted(this);
        return true;
    }
    bool processAbort(bool) override
    {
        ++m_aborts;
        emit signalRequestCompleted(this);
        return true;
    }

    std::function<void()> m_work;
    std::atomic<QThread *> m_ranOn { nullptr };
    std::atomic<int> m_executions { 0 };
    std::atomic<int> m_aborts { 0 };
};

class DatabaseServiceFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(ZivraTest::prepareAccountDatabase(m_dir.path(), ZivraTest::databaseKey('f')));
        ZivraCore::ZivraSession::serviceLoggedOut(QStringLiteral("DatabaseService"));
        ZivraCore::ZivraSession::m_closingSession = false;
        m_session.activate();
        m_service = std::make_unique<ZivraDatabaseService>();
        QObject::connect(
            m_service.get(), &ZivraDatabaseService::signalState, m_service.get(),
            [this](ZivraServiceState s) { m_states.add(s); }, Qt::DirectConnection);
        QObject::connect(
            m_service.get(), &ZivraDatabaseService::signalDbCorruptionNotify, m_service.get(), [this] { ++m_notifies; },
            Qt::DirectConnection);
    }
    void TearDown() override
    {
        m_service.reset();
        ZivraCore::ZivraSession::m_activeSession.clear();
        ZivraCore::ZivraSession::serviceLoggedOut(QStringLiteral("DatabaseService"));
        ZivraDBAdapter::closeAllConnections();
    }

    void login()
    {
        m_service->login();
        drain(m_service->worker());
        ASSERT_EQ(m_service->state(), ServiceLoggedIn);
    }
    void logout()
    {
        m_service->logout();
        drain(m_service->worker());
    }

    static void exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery query(ZivraDBAdapter::getConnection());
        ASSERT_TRUE(query.prepare(sql)) << query.lastError().text().toStdString();
        for (const QVariant &v : values)
            query.addBindValue(v);
        ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
    }
    static int count(const QString &sql)
    {
        QSqlQuery query(ZivraDBAdapter::getConnection());
        if (!query.exec(sql) || !query.next())
            return -1;
        return query.value(0).toInt();
    }
    static void flushDeletes()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    ZivraTest::LogCapture m_log;
    QTemporaryDir m_dir;
    ZivraCore::ZivraSession m_session { QStringLiteral("database-test-user") };
    std::unique_ptr<ZivraDatabaseService> m_service;
    Recorder<ZivraServiceState> m_states;
    std::atomic<int> m_notifies { 0 };
};

} // namespace ZivraServiceTest
