#include <gtest/gtest.h>

#include <QMutex>
#include <QThread>

#include "settings/zivradispatch.h"
#include "support/logcapture.h"

using ZivraCore::ZivraDispatch;

namespace {

TEST(ZivraDispatchTest, OneInstanceForTheProcess)
{
    ASSERT_NE(ZivraDispatch::get(), nullptr);
    EXPECT_EQ(ZivraDispatch::get(), ZivraDispatch::get());
    EXPECT_STREQ(ZivraDispatch::get()->metaObject()->className(), "ZivraCore::ZivraDispatch");
    EXPECT_EQ(ZivraDispatch::get()->parent(), nullptr);
}

TEST(ZivraDispatchTest, EachCallLogsAndEmitsTheIdOnce)
{
    QStringList received;
    const QMetaObject::Connection connection = QObject::connect(
        ZivraDispatch::get(), &ZivraDispatch::signalMessageExpired, [&received](QString id) { received << id; });

    ZivraTest::LogCapture log;
    const QStringList ids { "msg-1", "", "msg-1", "id with spaces" };
    for (const QString &id : ids)
        ZivraDispatch::notifyMessageExpired(id);
    QObject::disconnect(connection);

    EXPECT_EQ(received, ids);
    EXPECT_EQ(log.matching("Expiring"),
              (QStringList { "Debug: Expiring \"msg-1\"", "Debug: Expiring \"\"", "Debug: Expiring \"msg-1\"",
                             "Debug: Expiring \"id with spaces\"" }));

    // Without a receiver the call only logs.
    ZivraDispatch::notifyMessageExpired("after");
    EXPECT_EQ(received.size(), ids.size());
}

TEST(ZivraDispatchTest, CallableFromAnotherThread)
{
    QMutex mutex;
    QStringList received;
    const QMetaObject::Connection connection = QObject::connect(
        ZivraDispatch::get(), &ZivraDispatch::signalMessageExpired, ZivraDispatch::get(),
        [&](QString id) {
            QMutexLocker locker(&mutex);
            received << id;
        },
        Qt::DirectConnection);

    std::unique_ptr<QThread> thread(QThread::create([] {
        for (int i = 0; i < 50; ++i)
            ZivraDispatch::notifyMessageExpired(QString::number(i));
    }));
    thread->start();
    ASSERT_TRUE(thread->wait(QDeadlineTimer(60000)));
    QObject::disconnect(connection);

    QMutexLocker locker(&mutex);
    ASSERT_EQ(received.size(), 50);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(received.at(i), QString::number(i));
}

} // namespace
