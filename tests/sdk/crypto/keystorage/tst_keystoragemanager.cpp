#include "crypto/keystorage/zivrakeystoragemanager.h"

#include "crypto/keystorage/zivralegacykeystorage.h"
#include "crypto/keystorage/zivraqtkeychainkeystorage.h"
#include "crypto/keystorage/zivrathreadedkeystorage.h"
#include "environment/zivrakeychain.h"
#include "fakekeystore.h"
#include "keystoragetestenv.h"
#include "support/logcapture.h"
#include "support/waitfor.h"

#include <QFile>
#include <QPointer>
#include <QSignalSpy>

namespace {

using ZivraKeyStorageTest::FakeKeyStore;

const QString CacheKey = QString::fromLatin1(ZivraStorageKeys::SessionCacheKey);
const QString EncDataKey = QString::fromLatin1(ZivraStorageKeys::SessionEncData);
const QByteArray Secret("S3cr3t-cache-key-4242-zz");
const QByteArray OtherSecret("0th3r-enc-data-7777-yy");

// The keychain side is a scripted fake; the legacy side is the real file
// store in the test's data folder.
class KeyStorageManagerTest : public ZivraKeyStorageTest::KeyStorageEnvTest
{
protected:
    void SetUp() override
    {
        KeyStorageEnvTest::SetUp();
        m_keychain = new FakeKeyStore("keychain", &m_journal, &m_now);
        m_legacy = new JournaledLegacyStore(filesDir(), &m_journal);
        m_manager = std::make_unique<ZivraKeyStorageManager>(m_keychain, m_legacy);
        m_manager->setClock([this] { return m_now; });
        m_manager->setDiagnosticsCommand(QString(), {});
        m_counter = std::make_unique<ZivraKeychainErrorCounter>();
        m_manager->setErrorCounter(m_counter.get());
    }

    void TearDown() override
    {
        m_manager.reset();
        m_counter.reset();
        KeyStorageEnvTest::TearDown();
    }

    class JournaledLegacyStore : public ZivraLegacyKeyStorage
    {
    public:
        JournaledLegacyStore(const QString &dir, QStringList *journal)
            : ZivraLegacyKeyStorage(dir)
            , m_journal(journal)
        { }
        bool writeSecret(const QString &key, const QByteArray &data) override
        {
            m_journal->append("legacy.write:" + key);
            return ZivraLegacyKeyStorage::writeSecret(key, data);
        }

    private:
        QStringList *m_journal;
    };

    QByteArray fileBytes(const QString &name) const
    {
        QFile file(filesDir() + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void putFile(const QString &name, const QByteArray &bytes) const
    {
        QFile file(filesDir() + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QList<KeyStorageEvent> events() const { return m_metrics->pendingKeyStorageEvents(); }

    QStringList m_journal;
    qint64 m_now = 1000;
    FakeKeyStore *m_keychain = nullptr;
    ZivraLegacyKeyStorage *m_legacy = nullptr;
    std::unique_ptr<ZivraKeyStorageManager> m_manager;
    std::unique_ptr<ZivraKeychainErrorCounter> m_counter;
};

TEST_F(KeyStorageManagerTest, WritesGoToTheFilesFirstThenTheKeychain)
{
    QSignalSpy started(m_manager.get(), &ZivraKeyStorageManager::keychainOperationStarted);
    QSignalSpy finished(m_manager.get(), &ZivraKeyStorageManager::keychainOperationFinished);
    m_keychain->callMs = 40;

    EXPECT_TRUE(m_manager->writeSecret(CacheKey, Secret));
    EXPECT_EQ(m_journal, QStringList({ "legacy.write:session.cacheKey", "keychain.write:session.cacheKey" }));
    EXPECT_EQ(fileBytes("skc.zvk"), Secret);
    EXPECT_EQ(m_keychain->item(CacheKey), Secret);
    EXPECT_FALSE(m_manager->isPrimaryDegraded());
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(finished.count(), 1);

    ASSERT_EQ(events().size(), 1);
    const KeyStorageEvent event = events().first();
    EXPECT_EQ(event.eventType, 1);
    EXPECT_EQ(event.storageKey, CacheKey);
    EXPECT_TRUE(event.overallSuccess);
    EXPECT_TRUE(event.keychainAttempted && event.keychainSucceeded);
    EXPECT_TRUE(event.legacyAttempted && event.legacySucceeded);
    EXPECT_FALSE(event.keychainErrorCode.has_value());
    EXPECT_EQ(event.keychainDurationMs, std::optional<qint64>(40));
    EXPECT_EQ(event.operationDurationMs, 40);
    EXPECT_EQ(event.servedFrom, 3);
    EXPECT_FALSE(event.wasDegradation || event.isKeychainDegraded || event.isLongRunning || event.wasSelfHeal);
    EXPECT_EQ(m_counter->errorCountLast14Days(), 0);
}

TEST_F(KeyStorageManagerTest, FailedKeychainWriteIsLeftAloneForTheRestOfTheRun)
{
    ZivraTest::LogCapture log;
    m_keychain->failWrites = true;

    EXPECT_TRUE(m_manager->writeSecret(CacheKey, Secret));
    EXPECT_EQ(fileBytes("skc.zvk"), Secret);
    EXPECT_TRUE(m_manager->isPrimaryDegraded());
    EXPECT_EQ(log.matching("[KeyStorage] writeSecret: PRIMARY DEGRADED — keychain write failed for key: "
                           "\"session.cacheKey\" . Continuing with secondary backend.")
                  .size(),
              1)
        << log.lines().join('\n').toStdString();
    const int keychainCalls = m_keychain->calls();

    // Later reads, writes and deletes never touch the keychain again.
    QSignalSpy started(m_manager.get(), &ZivraKeyStorageManager::keychainOperationStarted);
    ZivraKeyStorage::Error error = ZivraKeyStorage::OtherError;
    EXPECT_EQ(m_manager->readSecret(CacheKey, &error), Secret);
    EXPECT_EQ(error, ZivraKeyStorage::NoError);
    EXPECT_TRUE(m_manager->writeSecret(EncDataKey, OtherSecret));
    EXPECT_TRUE(m_manager->containsSecret(EncDataKey));
    EXPECT_TRUE(m_manager->deleteSecret(EncDataKey));
    EXPECT_EQ(m_keychain->calls(), keychainCalls);
    EXPECT_EQ(started.count(), 0);
    EXPECT_TRUE(m_manager->isPrimaryDegraded());

    ASSERT_EQ(events().size(), 4);
    const KeyStorageEvent failedWrite = events().at(0);
    EXPECT_TRUE(failedWrite.wasDegradation);
    EXPECT_TRUE(failedWrite.isKeychainDegraded);
    EXPECT_EQ(failedWrite.keychainErrorCode, std::optional<int>(5));
    EXPECT_EQ(failedWrite.keychainErrorString, std::optional<QString>("keychain write refused"));
    const KeyStorageEvent read = events().at(1);
    EXPECT_EQ(read.eventType, 2);
    EXPECT_EQ(read.servedFrom, 2);
    EXPECT_FALSE(read.keychainAttempted);
    EXPECT_FALSE(read.wasSelfHeal || read.wasDegradation);
    EXPECT_TRUE(read.isKeychainDegraded);
    EXPECT_FALSE(read.keychainDurationMs.has_value());
    EXPECT_EQ(events().at(3).eventType, 3);
    // Only the failed write counts; skipped calls are not keychain errors.
    EXPECT_EQ(m_counter->errorCountLast14Days(), 1);
}

TEST_F(KeyStorageManagerTest, MissingKeychainEntryIsHealedFromTheFile)
{
    ZivraTest::LogCapture log;
    putFile("skc.zvk", Secret);

    ZivraKeyStorage::Error error = ZivraKeyStorage::OtherError;
    EXPECT_EQ(m_manager->readSecret(CacheKey, &error), Secret);
    EXPECT_EQ(error, ZivraKeyStorage::NoError);
    EXPECT_EQ(m_keychain->item(CacheKey), Secret);
    EXPECT_FALSE(m_manager->isPrimaryDegraded());
    EXPECT_TRUE(log.contains("[KeyStorage] readSecret: Self-healed — wrote key \"session.cacheKey\" back to primary"));

    ASSERT_EQ(events().size(), 1);
    EXPECT_TRUE(events().first().wasSelfHeal);
    EXPECT_EQ(events().first().servedFrom, 2);
    EXPECT_EQ(events().first().keychainErrorCode, std::optional<int>(1));
    // A missing entry is not a keychain error.
    EXPECT_EQ(m_counter->errorCountLast14Days(), 0);

    // Healed: the next read is served by the keychain.
    EXPECT_EQ(m_manager->readSecret(CacheKey), Secret);
    EXPECT_EQ(events().last().servedFrom, 1);
}

struct KeychainReadCase
{
    const char *name;
    ZivraKeyStorage::Error keychainError;
    bool emptyData;
    bool degrades;
    int countedErrors;
};

class KeychainReadFailureTest : public KeyStorageManagerTest, public ::testing::WithParamInterface<KeychainReadCase>
{
};

TEST_P(KeychainReadFailureTest, FileServesAndTheKeychainIsHealedOrLeftAlone)
{
    const KeychainReadCase &c = GetParam();
    putFile("skc.zvk", Secret);
    m_keychain->readError = c.keychainError;
    m_keychain->emptyReads = c.emptyData;

    ZivraKeyStorage::Error error = ZivraKeyStorage::OtherError;
    EXPECT_EQ(m_manager->readSecret(CacheKey, &error), Secret);
    EXPECT_EQ(error, ZivraKeyStorage::NoError);
    EXPECT_EQ(m_manager->isPrimaryDegraded(), c.degrades);
    // A degrading error gets no self-heal; otherwise the keychain is rewritten.
    EXPECT_EQ(m_keychain->writes.load(), c.degrades ? 0 : 1);
    ASSERT_EQ(events().size(), 1);
    EXPECT_EQ(events().first().wasSelfHeal, !c.degrades);
    EXPECT_EQ(events().first().wasDegradation, c.degrades);
    EXPECT_EQ(m_counter->errorCountLast14Days(), c.countedErrors);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, KeychainReadFailureTest,
    ::testing::Values(KeychainReadCase { "AccessDenied", ZivraKeyStorage::AccessDenied, false, true, 1 },
                      KeychainReadCase { "AccessDeniedByUser", ZivraKeyStorage::AccessDeniedByUser, false, true, 1 },
                      KeychainReadCase { "NoBackend", ZivraKeyStorage::NoBackendAvailable, false, true, 1 },
                      KeychainReadCase { "Other", ZivraKeyStorage::OtherError, false, true, 1 },
                      KeychainReadCase { "NotFound", ZivraKeyStorage::EntryNotFound, false, false, 0 },
                      // Empty data with no error heals but counts as a keychain error.
                      KeychainReadCase { "EmptyData", ZivraKeyStorage::NoError, true, false, 1 }),
    [](const ::testing::TestParamInfo<KeychainReadCase> &info) { return std::string(info.param.name); });

TEST_F(KeyStorageManagerTest, FailedSelfHealDegrades)
{
    ZivraTest::LogCapture log;
    putFile("skc.zvk", Secret);
    m_keychain->failWrites = true;
    EXPECT_EQ(m_manager->readSecret(CacheKey), Secret);
    EXPECT_TRUE(m_manager->isPrimaryDegraded());
    EXPECT_TRUE(log.contains("[KeyStorage] readSecret: Self-heal write failed for key: \"session.cacheKey\" — "
                             "marking primary as degraded"));
    ASSERT_EQ(events().size(), 1);
    EXPECT_FALSE(events().first().wasSelfHeal);
    EXPECT_TRUE(events().first().wasDegradation);
}

TEST_F(KeyStorageManagerTest, KeychainDataIsMirroredOnlyIntoAMissingFile)
{
    m_keychain->setItem(CacheKey, Secret);
    EXPECT_EQ(m_manager->readSecret(CacheKey), Secret);
    EXPECT_EQ(fileBytes("skc.zvk"), Secret);

    m_keychain->setItem(EncDataKey, Secret);
    putFile("skd.zvk", OtherSecret);
    EXPECT_EQ(m_manager->readSecret(EncDataKey), Secret);
    EXPECT_EQ(fileBytes("skd.zvk"), OtherSecret);
    EXPECT_EQ(events().last().servedFrom, 1);
    EXPECT_FALSE(m_manager->isPrimaryDegraded());
}

TEST_F(KeyStorageManagerTest, NothingAnywhereIsEntryNotFoundNamingBothErrors)
{
    ZivraTest::LogCapture log;
    ZivraKeyStorage::Error error = ZivraKeyStorage::NoError;
    EXPECT_TRUE(m_manager->readSecret(CacheKey, &error).isEmpty());
    EXPECT_EQ(error, ZivraKeyStorage::EntryNotFound);
    EXPECT_FALSE(m_manager->isPrimaryDegraded());
    EXPECT_TRUE(log.contains("[KeyStorage] readSecret: BOTH backends failed for key: \"session.cacheKey\" primary "
                             "error: \"keychain has no such entry\" secondary error: \"\""))
        << log.lines().join('\n').toStdString();
    ASSERT_EQ(events().size(), 1);
    EXPECT_FALSE(events().first().overallSuccess);
    EXPECT_EQ(events().first().legacyErrorCode, std::optional<int>(1));

    // A key outside the legacy table passes the legacy store's own code on.
    EXPECT_TRUE(m_manager->readSecret("not.a.key", &error).isEmpty());
    EXPECT_EQ(error, ZivraKeyStorage::OtherError);
}

TEST_F(KeyStorageManagerTest, PairWhoseFirstKeychainWriteFailsKeepsTheSecondOffTheKeychain)
{
    m_keychain->failWrites = true;
    m_keychain->callMs = 7;
    EXPECT_TRUE(m_manager->writeSecretPair(CacheKey, Secret, EncDataKey, OtherSecret));
    EXPECT_EQ(m_journal,
              QStringList({ "legacy.write:session.cacheKey", "legacy.write:session.encLocalData",
                            "keychain.write:session.cacheKey" }));
    EXPECT_EQ(fileBytes("skc.zvk"), Secret);
    EXPECT_EQ(fileBytes("skd.zvk"), OtherSecret);
    EXPECT_TRUE(m_manager->isPrimaryDegraded());

    ASSERT_EQ(events().size(), 2);
    const KeyStorageEvent first = events().at(0);
    const KeyStorageEvent second = events().at(1);
    EXPECT_EQ(first.storageKey, CacheKey);
    EXPECT_TRUE(first.keychainAttempted);
    EXPECT_TRUE(first.wasDegradation);
    EXPECT_EQ(first.keychainDurationMs, std::optional<qint64>(7));
    EXPECT_EQ(first.operationDurationMs, 7);
    EXPECT_EQ(second.storageKey, EncDataKey);
    EXPECT_FALSE(second.keychainAttempted);
    EXPECT_FALSE(second.wasDegradation);
    EXPECT_TRUE(second.isKeychainDegraded);
    EXPECT_FALSE(second.keychainDurationMs.has_value());
    EXPECT_EQ(m_counter->errorCountLast14Days(), 1);
}

TEST_F(KeyStorageManagerTest, PairFailsOnlyWhenAnItemIsStoredNowhere)
{
    m_keychain->failWrites = true;
    // An unsupported key has no file and the keychain refuses it.
    EXPECT_FALSE(m_manager->writeSecretPair(CacheKey, Secret, "not.a.key", OtherSecret));
    EXPECT_EQ(fileBytes("skc.zvk"), Secret);
    ASSERT_EQ(events().size(), 2);
    EXPECT_TRUE(events().at(0).overallSuccess);
    EXPECT_FALSE(events().at(1).overallSuccess);
}

TEST_F(KeyStorageManagerTest, DeleteRemovesBothAndAMissingKeyIsStillDeleted)
{
    EXPECT_TRUE(m_manager->writeSecret(CacheKey, Secret));
    EXPECT_TRUE(m_manager->deleteSecret(CacheKey));
    EXPECT_FALSE(QFile::exists(filesDir() + "skc.zvk"));
    EXPECT_TRUE(m_keychain->item(CacheKey).isEmpty());
    EXPECT_TRUE(m_manager->deleteSecret(CacheKey));

    // A refused keychain delete is logged but does not degrade.
    ZivraTest::LogCapture log;
    m_keychain->failDeletes = true;
    EXPECT_TRUE(m_manager->deleteSecret(CacheKey));
    EXPECT_FALSE(m_manager->isPrimaryDegraded());
    EXPECT_TRUE(log.contains("[KeyStorage] deleteSecret: Primary delete failed for key: \"session.cacheKey\" (may "
                             "be expected if primary is degraded)"));
    EXPECT_EQ(events().last().eventType, 3);
    EXPECT_EQ(events().last().keychainErrorCode, std::optional<int>(5));
}

TEST_F(KeyStorageManagerTest, ContainsAsksTheKeychainThenTheFilesWithoutSignalsOrEvents)
{
    QSignalSpy started(m_manager.get(), &ZivraKeyStorageManager::keychainOperationStarted);
    m_keychain->setItem(CacheKey, Secret);
    EXPECT_TRUE(m_manager->containsSecret(CacheKey));
    putFile("skd.zvk", OtherSecret);
    EXPECT_TRUE(m_manager->containsSecret(EncDataKey));
    EXPECT_FALSE(m_manager->containsSecret(ZivraStorageKeys::DbEncData));
    EXPECT_EQ(started.count(), 0);
    EXPECT_TRUE(events().isEmpty());
    EXPECT_TRUE(m_manager->isAvailable());
}

TEST_F(KeyStorageManagerTest, SecondaryOnlyReadLeavesTheKeychainAndTheModeAlone)
{
    ZivraTest::LogCapture log;
    m_keychain->setItem(CacheKey, Secret);
    ZivraKeyStorage::Error error = ZivraKeyStorage::NoError;
    EXPECT_TRUE(m_manager->readSecretSecondaryOnly(CacheKey, &error).isEmpty());
    EXPECT_EQ(error, ZivraKeyStorage::EntryNotFound);
    EXPECT_TRUE(log.contains("[KeyStorage] readSecretSecondaryOnly: key \"session.cacheKey\" not present in "
                             "secondary (err= EntryNotFound )"))
        << log.lines().join('\n').toStdString();
    putFile("skc.zvk", OtherSecret);
    EXPECT_EQ(m_manager->readSecretSecondaryOnly(CacheKey, &error), OtherSecret);
    EXPECT_EQ(error, ZivraKeyStorage::NoError);
    EXPECT_EQ(m_keychain->calls(), 0);
    EXPECT_TRUE(events().isEmpty());
}

struct SlowCase
{
    const char *name;
    int operation;
    qint64 keychainMs;
    bool slow;
};

class SlowKeychainTest : public KeyStorageManagerTest, public ::testing::WithParamInterface<SlowCase>
{
};

TEST_P(SlowKeychainTest, TenSecondsOrMoreDegradesAndIsLongRunning)
{
    const SlowCase &c = GetParam();
    ZivraTest::LogCapture log;
    m_keychain->setItem(CacheKey, Secret);
    m_keychain->callMs = c.keychainMs;
    if (c.operation == 1)
        EXPECT_TRUE(m_manager->writeSecret(CacheKey, Secret));
    else if (c.operation == 2)
        EXPECT_EQ(m_manager->readSecret(CacheKey), Secret);
    else
        EXPECT_TRUE(m_manager->deleteSecret(CacheKey));

    EXPECT_EQ(m_manager->isPrimaryDegraded(), c.slow);
    ASSERT_EQ(events().size(), 1);
    const KeyStorageEvent event = events().first();
    EXPECT_EQ(event.isLongRunning, c.slow);
    EXPECT_EQ(event.wasDegradation, c.slow);
    EXPECT_EQ(event.keychainDurationMs, std::optional<qint64>(c.keychainMs));
    EXPECT_EQ(m_counter->errorCountLast14Days(), c.slow ? 1 : 0);
    EXPECT_EQ(log.contains(QStringLiteral("[KeyStorage] LONG-RUNNING: operation %1 for key \"session.cacheKey\" took "
                                          "%2 ms (threshold: 10000 ms)")
                               .arg(c.operation)
                               .arg(c.keychainMs)),
              c.slow)
        << log.lines().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, SlowKeychainTest,
    ::testing::Values(SlowCase { "Write9999", 1, 9999, false }, SlowCase { "Write10000", 1, 10000, true },
                      SlowCase { "Read9999", 2, 9999, false }, SlowCase { "Read10000", 2, 10000, true },
                      SlowCase { "Delete9999", 3, 9999, false }, SlowCase { "Delete10000", 3, 10000, true }),
    [](const ::testing::TestParamInfo<SlowCase> &info) { return std::string(info.param.name); });

TEST_F(KeyStorageManagerTest, LongRunningOperationCapturesDiagnosticsOutsideProduction)
{
    ZivraTest::LogCapture log;
    ZivraCore::ZivraRuntime::m_environmentType = ZivraCore::ZivraRuntime::ZIVRA_ENV_BETA;
    m_manager->setDiagnosticsCommand("sh", { "-c", "echo securityd-diagnostic-line" });
    m_keychain->callMs = 12000;
    EXPECT_TRUE(m_manager->writeSecret(CacheKey, Secret));
    ASSERT_TRUE(ZivraTest::waitFor([&] { return !log.matching("LONG-RUNNING secd diagnostics").isEmpty(); }));
    const QString line = log.matching("LONG-RUNNING secd diagnostics").first();
    EXPECT_TRUE(line.contains("(op= 1 key= session.cacheKey duration= 12000 ms exitCode= 0 ):")) << line.toStdString();
    EXPECT_TRUE(line.contains("securityd-diagnostic-line")) << line.toStdString();
}

class CountingDiagnosticsManager : public ZivraKeyStorageManager
{
public:
    using ZivraKeyStorageManager::ZivraKeyStorageManager;
    int started = 0;

protected:
    void startDiagnostics(int operation, const QString &key, qint64 elapsedMs) override
    {
        ++started;
        ZivraKeyStorageManager::startDiagnostics(operation, key, elapsedMs);
    }
};

TEST_F(KeyStorageManagerTest, ProductionStartsNoDiagnosticsAndAFailedStartOnlyLogs)
{
    const struct
    {
        ZivraCore::ZivraRuntime::ZivraEnvironmentType environment;
        qint64 keychainMs;
        int started;
    } cases[] = { { ZivraCore::ZivraRuntime::ZIVRA_ENV_PRODUCTION, 60000, 0 },
                  { ZivraCore::ZivraRuntime::ZIVRA_ENV_ALPHA, 9999, 0 },
                  { ZivraCore::ZivraRuntime::ZIVRA_ENV_GAMMA, 10000, 1 } };
    for (const auto &c : cases) {
        ZivraTest::LogCapture log;
        ZivraCore::ZivraRuntime::m_environmentType = c.environment;
        auto *keychain = new FakeKeyStore("keychain", nullptr, &m_now);
        keychain->callMs = c.keychainMs;
        CountingDiagnosticsManager manager(keychain, new ZivraLegacyKeyStorage(filesDir()));
        manager.setClock([this] { return m_now; });
        manager.setDiagnosticsCommand(m_dir.filePath("no-such-diagnostics-tool"), {});
        EXPECT_TRUE(manager.writeSecret(CacheKey, Secret));
        EXPECT_EQ(manager.started, c.started) << c.environment;
        if (c.started) {
            EXPECT_TRUE(ZivraTest::waitFor([&] {
                return log.contains("[KeyStorage] secd diagnostic process error: FailedToStart");
            })) << log.lines().join('\n').toStdString();
        }
    }
}

TEST_F(KeyStorageManagerTest, NoSecretValueReachesTheLog)
{
    ZivraTest::LogCapture log;
    putFile("skd.zvk", OtherSecret);
    EXPECT_TRUE(m_manager->writeSecretPair(CacheKey, Secret, ZivraStorageKeys::DbEncData, Secret));
    EXPECT_EQ(m_manager->readSecret(EncDataKey), OtherSecret); // healed into the keychain
    m_keychain->setItem(CacheKey, OtherSecret);
    EXPECT_EQ(m_manager->readSecret(CacheKey), OtherSecret);
    EXPECT_EQ(m_manager->readSecretSecondaryOnly(CacheKey), Secret);
    m_keychain->readError = ZivraKeyStorage::AccessDenied;
    EXPECT_EQ(m_manager->readSecret(EncDataKey), OtherSecret);
    EXPECT_TRUE(m_manager->deleteSecret(CacheKey));
    EXPECT_TRUE(m_manager->readSecret(CacheKey).isEmpty());

    ASSERT_GT(log.lines().size(), 8);
    const QList<QByteArray> forms = {
        Secret, OtherSecret, Secret.toHex(), OtherSecret.toHex(), Secret.toBase64(), OtherSecret.toBase64()
    };
    for (const QString &line : log.lines()) {
        for (const QByteArray &form : forms)
            EXPECT_FALSE(line.contains(QString::fromLatin1(form))) << line.toStdString();
    }
}

// A keychain call that hangs: the threaded store gives up after its (here
// short) time-out and the manager answers from the files at once.
TEST_F(KeyStorageManagerTest, HangingKeychainTimesOutWithoutBlockingTheCaller)
{
    auto *hung = new FakeKeyStore("keychain");
    hung->hold = true;
    auto *threaded = new ZivraThreadedKeyStorage(hung, 50);
    threaded->setShutdownWaitMs(60000);
    auto *legacy = new ZivraLegacyKeyStorage(filesDir());
    ZivraKeyStorageManager manager(threaded, legacy);
    manager.setDiagnosticsCommand(QString(), {});
    ZivraKeychainErrorCounter counter;
    manager.setErrorCounter(&counter);
    putFile("skc.zvk", Secret);

    ZivraKeyStorage::Error error = ZivraKeyStorage::OtherError;
    EXPECT_EQ(manager.readSecret(CacheKey, &error), Secret);
    EXPECT_EQ(error, ZivraKeyStorage::NoError);
    // The keychain call is still held while the caller already has its answer.
    ASSERT_TRUE(hung->entered.tryAcquire(1, 60000));
    EXPECT_EQ(hung->gate.available(), 0);
    EXPECT_TRUE(manager.isPrimaryDegraded());
    const QList<KeyStorageEvent> sent = m_metrics->pendingKeyStorageEvents();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().keychainErrorCode, std::optional<int>(5));
    EXPECT_EQ(sent.first().keychainErrorString, std::optional<QString>("keychain operation timed out after 50 ms"));
    EXPECT_FALSE(sent.first().wasSelfHeal);
    EXPECT_EQ(counter.errorCountLast14Days(), 1);

    // Degraded: a write goes to the file only and does not queue behind the hang.
    EXPECT_TRUE(manager.writeSecret(EncDataKey, OtherSecret));
    EXPECT_EQ(fileBytes("skd.zvk"), OtherSecret);
    EXPECT_EQ(hung->writes.load(), 0);

    hung->hold = false;
    hung->gate.release();
}

class KeyStorageEventTest : public ZivraKeyStorageTest::KeyStorageEnvTest
{
};

TEST(StorageOperationResult, ResetRestoresTheStartingValues)
{
    StorageOperationResult record;
    record.overallSuccess = false;
    record.keychain = { 1, true, true, 3, "x" };
    record.legacy = { 0, true, false, 5, "y" };
    record.servedFrom = 0;
    record.keychainDurationMs = 99;
    record.reset();
    EXPECT_TRUE(record.overallSuccess);
    EXPECT_EQ(record.keychain.backend, 0);
    EXPECT_EQ(record.legacy.backend, 1);
    for (const StorageBackendResult *side : { &record.keychain, &record.legacy }) {
        EXPECT_FALSE(side->attempted || side->succeeded);
        EXPECT_EQ(side->errorCode, 0);
        EXPECT_TRUE(side->errorString.isEmpty());
    }
    EXPECT_EQ(record.servedFrom, 2);
    EXPECT_EQ(record.keychainDurationMs, -1);
}

TEST_F(KeyStorageEventTest, EventCarriesTheRecordAsTheMetricsEventDefinesIt)
{
    using Mgr = ZivraCore::ZivraClientMetricsMgr;
    const struct
    {
        int errorCode;
        int mapped;
    } codes[] = { { 0, 6 }, { 1, 1 }, { 3, 3 }, { 5, 5 }, { 6, 5 }, { -2, 5 } };
    for (const auto &c : codes)
        EXPECT_EQ(KeyStorageEvent::mapErrorCode(c.errorCode), c.mapped) << c.errorCode;

    KeyStorageEventContext context;
    context.operation = KeyStorageEventContext::Read;
    context.storageKey = "dbkey.encData";
    context.overallSuccess = true;
    context.operationDurationMs = 321;
    context.result.keychain.attempted = true;
    context.result.keychain.errorCode = 0; // empty answer: a failure without a code
    context.result.keychain.errorString = "";
    context.result.legacy.attempted = true;
    context.result.legacy.succeeded = true;
    context.result.legacy.errorCode = 4; // ignored: the legacy side succeeded
    context.result.servedFrom = StorageOperationResult::ServedFromLegacy;
    context.result.keychainDurationMs = 0;
    context.wasSelfHeal = true;
    ASSERT_EQ(Mgr::sendKeyStorageEvent(context), 0);

    context.result.reset();
    context.operation = KeyStorageEventContext::Delete;
    ASSERT_EQ(Mgr::sendKeyStorageEvent(context), 0);

    const QList<KeyStorageEvent> sent = m_metrics->pendingKeyStorageEvents();
    ASSERT_EQ(sent.size(), 2);
    const KeyStorageEvent &read = sent.at(0);
    EXPECT_EQ(read.eventType, 2);
    EXPECT_EQ(read.storageKey, "dbkey.encData");
    EXPECT_EQ(read.operationDurationMs, 321);
    EXPECT_EQ(read.keychainErrorCode, std::optional<int>(6));
    EXPECT_EQ(read.keychainErrorString, std::optional<QString>(""));
    EXPECT_FALSE(read.legacyErrorCode.has_value());
    EXPECT_EQ(read.servedFrom, 2);
    EXPECT_EQ(read.keychainDurationMs, std::optional<qint64>(0));
    EXPECT_TRUE(read.wasSelfHeal);
    const KeyStorageEvent &deleted = sent.at(1);
    EXPECT_EQ(deleted.eventType, 3);
    EXPECT_FALSE(deleted.keychainAttempted);
    EXPECT_FALSE(deleted.keychainErrorCode.has_value());
    EXPECT_FALSE(deleted.keychainDurationMs.has_value());
    EXPECT_EQ(deleted.servedFrom, 3);

    // Switched off: accepted and dropped. No manager: refused with a warning.
    Mgr::setAvailability(Mgr::AvailabilityUnavailable);
    EXPECT_EQ(Mgr::sendKeyStorageEvent(context), 0);
    EXPECT_NE(Mgr::sendKeyStorageDeviceHealthEvent(1, 2, 3, false), 0);
    EXPECT_EQ(m_metrics->pendingKeyStorageEvents().size(), 2);
    Mgr::setAvailability(Mgr::AvailabilityUnknown);
    m_metrics.reset();
    ZivraTest::LogCapture log;
    EXPECT_EQ(Mgr::sendKeyStorageEvent(context), -1);
    EXPECT_TRUE(log.contains("CLIENT METRICS: Unable to send a key storage metric at this time"));
}

// The real keychain store with no secret service at all: every secret is
// served from the files and the keychain is given up after its first failure.
TEST_F(KeyStorageManagerTest, WithoutASecretServiceTheFilesServeEverything)
{
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DISPLAY"); // no bus may be autolaunched either
    ZivraTest::LogCapture log;
    auto *keychain = new ZivraQtKeychainKeyStorage("org.zivra.test.nosecretservice");
    ZivraKeyStorageManager manager(new ZivraThreadedKeyStorage(keychain, 30000), new ZivraLegacyKeyStorage(filesDir()));
    manager.setDiagnosticsCommand(QString(), {});
    EXPECT_TRUE(manager.isAvailable());

    putFile("skc.zvk", Secret);
    ZivraKeyStorage::Error error = ZivraKeyStorage::OtherError;
    EXPECT_EQ(manager.readSecret(CacheKey, &error), Secret);
    EXPECT_EQ(error, ZivraKeyStorage::NoError);
    EXPECT_TRUE(manager.isPrimaryDegraded());
    EXPECT_TRUE(manager.writeSecret(EncDataKey, OtherSecret));
    EXPECT_EQ(fileBytes("skd.zvk"), OtherSecret);
    EXPECT_EQ(manager.readSecret(EncDataKey), OtherSecret);
    ASSERT_FALSE(m_metrics->pendingKeyStorageEvents().isEmpty());
    EXPECT_TRUE(m_metrics->pendingKeyStorageEvents().first().keychainAttempted);
    EXPECT_FALSE(m_metrics->pendingKeyStorageEvents().first().keychainSucceeded);
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(QString::fromLatin1(Secret))) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromLatin1(OtherSecret))) << line.toStdString();
    }
}

TEST_F(KeyStorageManagerTest, TheThreadedKeychainWorkerBecomesTheProcessKeychainThread)
{
    auto *threaded = new ZivraThreadedKeyStorage(new FakeKeyStore("keychain"), 5000);
    QPointer<ZivraKeychainWorker> worker = threaded->worker();
    {
        ZivraKeyStorageManager manager(threaded, new ZivraLegacyKeyStorage(filesDir()));
        EXPECT_EQ(ZivraKeychain::keychainThreadContext(), worker.data());
        EXPECT_EQ(worker->thread()->objectName(), "ZivraKeychainWorker");
    }
    EXPECT_EQ(ZivraKeychain::keychainThreadContext(), nullptr);
    EXPECT_TRUE(worker.isNull());

    // A manager over any other store leaves keychain calls where they are.
    ZivraKeyStorageManager plain(new FakeKeyStore("keychain"), new ZivraLegacyKeyStorage(filesDir()));
    EXPECT_EQ(ZivraKeychain::keychainThreadContext(), nullptr);
}

TEST_F(KeyStorageManagerTest, InstalledManagerIsOwnedByTheInstanceAndDeletesItsStores)
{
    QPointer<FakeKeyStore> keychain = new FakeKeyStore("keychain");
    QPointer<ZivraLegacyKeyStorage> legacy = new ZivraLegacyKeyStorage(filesDir());
    ZivraKeyStorage::setInstance(new ZivraKeyStorageManager(keychain, legacy));
    ASSERT_NE(qobject_cast<ZivraKeyStorageManager *>(ZivraKeyStorage::instance()), nullptr);
    EXPECT_TRUE(ZivraKeyStorage::instance()->writeSecret(ZivraStorageKeys::DbEncData, Secret));
    ZivraKeyStorage::setInstance(nullptr);
    EXPECT_TRUE(keychain.isNull());
    EXPECT_TRUE(legacy.isNull());
}

} // namespace
