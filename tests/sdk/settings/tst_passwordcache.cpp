#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>

#include <unistd.h>

#include "keys/zivraaccount.h"
#include "keys/zivraappcontext.h"
#include "keys/zivracryptointerface.h"
#include "keys/zivrasession.h"
#include "settings/zivrasettings.h"
#include "settingstestenv.h"
#include "support/logcapture.h"
#include "util/zivrautil.h"

using ZivraCore::ZivraSession;

namespace {

const QString kPassword = QStringLiteral("Tr0ub4dor&3-unique-pw");

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

class PasswordCacheTest : public ZivraSettingsTest::DataFolderTest
{
protected:
    void TearDown() override
    {
        ZivraSession::m_activeSession.clear();
        ZivraSession::setCryptoContext(nullptr);
        DataFolderTest::TearDown();
    }

    // The pair as the session layer decodes it: the password under a cache
    // key, wrapped again under this device's key.
    void writePair(const QString &password)
    {
        const QByteArray cacheKey = randomBytes(32);
        const QByteArray inner = ZivraCryptoInterface::encryptBytes(cacheKey, password.toUtf8());
        const QByteArray deviceKey = ZivraCore::activeSessionDeviceKey(ZivraUtil::getDeviceIdentifier());
        ASSERT_FALSE(deviceKey.isEmpty());
        const QByteArray outer = ZivraCryptoInterface::encryptBytes(deviceKey, inner);
        ASSERT_FALSE(inner.isEmpty());
        ASSERT_FALSE(outer.isEmpty());
        writeFile("pcc.zvk", cacheKey);
        writeFile("pcd.zvk", outer);
    }

    // A second name for the file's data: after the name in the data folder
    // is gone, the link still shows what was last written into the file.
    QString linkTo(const QString &name)
    {
        const QString link = m_dir.filePath(name + QStringLiteral(".link"));
        QFile::remove(link);
        EXPECT_EQ(::link(QFile::encodeName(filePath(name)).constData(), QFile::encodeName(link).constData()), 0);
        return link;
    }

    static QByteArray readPath(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A signed-in session that can encode its lock time.
    std::unique_ptr<ZivraSession> activeSession(qint64 lockTime)
    {
        ZivraSession::setCryptoContext(new ZivraCryptoInterfaceContext(randomBytes(32)));
        auto session = std::make_unique<ZivraSession>(QStringLiteral("user-%1").arg(++m_sessions));
        session->setAccount(new ZivraCore::ZivraAccount());
        session->m_sessionLockTime = lockTime;
        session->activate();
        return session;
    }

    static qint64 storedLockTime(ZivraSession *session)
    {
        ZivraStatus status(1);
        return ZivraSession::activeSessionDecodeUserNumber(session->getAccount()->sessionTimeout, -1, status);
    }

    int m_sessions = 0;
};

TEST_F(PasswordCacheTest, PairIsReadOnceThenShreddedAndGone)
{
    writePair(kPassword);
    const QByteArray keyBefore = readFile("pcc.zvk");
    const QByteArray dataBefore = readFile("pcd.zvk");
    const QString keyLink = linkTo("pcc.zvk");
    const QString dataLink = linkTo("pcd.zvk");

    ZivraTest::LogCapture log;
    EXPECT_EQ(ZivraSession::retreiveCachedPassword(), kPassword);

    EXPECT_FALSE(fileExists("pcc.zvk"));
    EXPECT_FALSE(fileExists("pcd.zvk"));
    // The data was overwritten in place before the names went away.
    const QByteArray keyAfter = readPath(keyLink);
    const QByteArray dataAfter = readPath(dataLink);
    EXPECT_GE(keyAfter.size(), keyBefore.size());
    EXPECT_FALSE(keyAfter.contains(keyBefore));
    EXPECT_GE(dataAfter.size(), dataBefore.size());
    EXPECT_FALSE(dataAfter.contains(dataBefore));

    EXPECT_EQ(ZivraSession::retreiveCachedPassword(), QString());
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(kPassword)) << qPrintable(line);
}

TEST_F(PasswordCacheTest, IncompleteOrDamagedPairs)
{
    struct Case
    {
        const char *name;
        bool writeKey;
        bool writeData;
        bool damaged;
        bool keyRemains;
        bool dataRemains;
    } const cases[] = {
        // Without the key file nothing is read and nothing is removed.
        { "data only", false, true, false, false, true },
        // The key alone can never be paired again: it does not stay behind.
        { "key only", true, false, false, false, false },
        { "undecodable pair", true, true, true, false, false },
        { "nothing", false, false, false, false, false },
    };
    for (const Case &c : cases) {
        useFreshFolder();
        if (c.writeKey)
            writeFile("pcc.zvk", c.damaged ? QByteArray(32, 'k') : randomBytes(32));
        if (c.writeData)
            writeFile("pcd.zvk", randomBytes(60));
        EXPECT_EQ(ZivraSession::retreiveCachedPassword(), QString()) << c.name;
        EXPECT_EQ(fileExists("pcc.zvk"), c.keyRemains) << c.name;
        EXPECT_EQ(fileExists("pcd.zvk"), c.dataRemains) << c.name;
    }
}

TEST_F(PasswordCacheTest, ClearPasswordCacheRelaxesCachedKeysLockTime)
{
    struct Case
    {
        const char *name;
        qint64 lockTime;
        bool errorState;
        qint64 lockTimeAfter;
    } const cases[] = {
        { "keys cached", -1000000, false, 3600 },
        { "ordinary lock time", 600, false, 600 },
        { "session in error", -1000000, true, -1000000 },
    };
    for (const Case &c : cases) {
        useFreshFolder();
        writePair(kPassword);
        auto session = activeSession(c.lockTime);
        if (c.errorState)
            session->setStatus(ZivraStatus(-5));

        ZivraSession::clearPasswordCache();

        EXPECT_EQ(session->m_sessionLockTime, c.lockTimeAfter) << c.name;
        if (c.lockTimeAfter != c.lockTime) {
            EXPECT_EQ(storedLockTime(session.get()), c.lockTimeAfter) << c.name;
        }
        EXPECT_FALSE(fileExists("pcc.zvk")) << c.name;
        EXPECT_FALSE(fileExists("pcd.zvk")) << c.name;
    }

    // No session at all: only the files go.
    useFreshFolder();
    writePair(kPassword);
    ZivraSession::m_activeSession.clear();
    ZivraSession::clearPasswordCache();
    EXPECT_FALSE(fileExists("pcc.zvk"));
    EXPECT_FALSE(fileExists("pcd.zvk"));
}

TEST_F(PasswordCacheTest, SetSessionLockTime)
{
    struct Case
    {
        const char *name;
        qint64 current;
        qint64 requested;
        bool errorState;
        bool filesRemain;
        qint64 memoryAfter;
    } const cases[] = {
        { "leaving cached keys deletes the files", -1000000, 600, false, false, 600 },
        { "staying at cached keys keeps the files", -1000000, -1000000, false, true, -1000000 },
        { "ordinary change keeps the files", 1200, 600, false, true, 600 },
        { "entering cached keys keeps the files", 3600, -1000000, false, true, -1000000 },
        { "session in error stores nothing", -1000000, 600, true, true, -1000000 },
    };
    for (const Case &c : cases) {
        useFreshFolder();
        writePair(kPassword);
        auto session = activeSession(c.current);
        if (c.errorState)
            session->setStatus(ZivraStatus(-5));

        const ZivraStatus status = session->setSessionLockTime(c.requested);

        EXPECT_EQ(status.status() == 1, !c.errorState) << c.name;
        EXPECT_EQ(session->m_sessionLockTime, c.memoryAfter) << c.name;
        EXPECT_EQ(fileExists("pcc.zvk"), c.filesRemain) << c.name;
        EXPECT_EQ(fileExists("pcd.zvk"), c.filesRemain) << c.name;
        if (!c.errorState) {
            EXPECT_EQ(storedLockTime(session.get()), c.requested) << c.name;
            EXPECT_TRUE(session->getAccount()->isChanged()) << c.name;
        } else {
            EXPECT_TRUE(session->getAccount()->sessionTimeout.isEmpty()) << c.name;
        }
    }
}

TEST_F(PasswordCacheTest, LockTimeIsDecodedFromTheAccountWhenNotInMemory)
{
    auto session = activeSession(0);
    ZivraStatus status(1);
    session->getAccount()->sessionTimeout = ZivraSession::activeSessionEncodeUserNumber(-1000000, status);
    ASSERT_EQ(status.status(), 1);
    writePair(kPassword);

    session->setSessionLockTime(900);

    EXPECT_EQ(session->m_sessionLockTime, 900);
    EXPECT_FALSE(fileExists("pcc.zvk"));
    EXPECT_FALSE(fileExists("pcd.zvk"));
}

TEST_F(PasswordCacheTest, LoadTakesOverOrDropsTheRememberedPassword)
{
    struct Case
    {
        const char *name;
        bool autoLogin;
        const char *ssoNetwork;
        bool withContext;
        QString expectedPassword;
        bool filesRemain;
        bool remember;
    } const cases[] = {
        { "auto login", true, "", true, kPassword, false, true },
        { "single sign-on", false, "corp", true, kPassword, false, true },
        { "no auto login: dropped unread", false, "", true, QString(), false, false },
        { "no context: left alone", true, "", false, QString(), true, true },
    };
    for (const Case &c : cases) {
        useFreshFolder();
        writePair(kPassword);
        ZivraSettings *s = ZivraSettings::init();
        s->enableAutoLogin(c.autoLogin);
        s->enableSSO(QString::fromLatin1(c.ssoNetwork));

        ZivraTest::LogCapture log;
        ZivraAppContext context;
        s->load(c.withContext ? &context : nullptr);

        EXPECT_EQ(s->cachedPassword, c.expectedPassword) << c.name;
        EXPECT_EQ(fileExists("pcc.zvk"), c.filesRemain) << c.name;
        EXPECT_EQ(fileExists("pcd.zvk"), c.filesRemain) << c.name;
        EXPECT_EQ(s->value("rememberPassword").toBool(), c.remember) << c.name;
        EXPECT_TRUE(readFile("settings").contains("rememberPassword=")) << c.name;
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.contains(kPassword)) << c.name << qPrintable(line);

        s->clearAndSync();
        EXPECT_TRUE(s->cachedPassword.isEmpty()) << c.name;
    }
}

} // namespace
