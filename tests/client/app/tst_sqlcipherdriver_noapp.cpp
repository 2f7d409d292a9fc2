// Driver registration, checked before any Qt application object exists.

#include "app/qsqlcipherdriverplugin.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlDriver>

#include <memory>

TEST(SqlCipherDriverRegistration, ListedOnceTheLibraryIsLoaded)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_TRUE(QSqlDatabase::drivers().contains(QStringLiteral("QSQLCIPHER_ZIVRA")));
    EXPECT_TRUE(QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLCIPHER_ZIVRA")));
}

TEST(SqlCipherDriverRegistration, KeyIsMatchedExactly)
{
    QSQLCipherDriverPlugin plugin;
    for (const char *key : {"qsqlcipher_zivra", "QSQLCIPHER", "QSQLCIPHER_ZIVRA ", "QSQLITE", ""}) {
        std::unique_ptr<QSqlDriver> driver(plugin.create(QString::fromLatin1(key)));
        EXPECT_EQ(driver, nullptr) << key;
    }
    std::unique_ptr<QSqlDriver> driver(plugin.create(QStringLiteral("QSQLCIPHER_ZIVRA")));
    EXPECT_NE(driver, nullptr);
    EXPECT_EQ(driver->parent(), nullptr);

    EXPECT_FALSE(QSqlDatabase::isDriverAvailable(QStringLiteral("qsqlcipher_zivra")));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("qsqlcipher_zivra"), QStringLiteral("lower"));
        EXPECT_FALSE(db.isValid());
        EXPECT_FALSE(db.open());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("lower"));
}
