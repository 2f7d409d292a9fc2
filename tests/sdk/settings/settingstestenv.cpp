#include "settingstestenv.h"

#include <QCoreApplication>
#include <QFile>

#include "keys/zivraappcontext.h"
#include "settings/zivrasettings.h"

using ZivraCore::ZivraRuntime;

namespace ZivraSettingsTest {

namespace {

class RuntimeEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_runtimeDir.isValid());
        ZivraRuntime::m_clientDBPath = m_runtimeDir.path();
        ASSERT_NE(ZivraRuntime::get(), nullptr);
    }

private:
    QTemporaryDir m_runtimeDir;
};

[[maybe_unused]] ::testing::Environment *const s_environment =
    ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment);

} // namespace

void DataFolderTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    m_savedClientType = ZivraRuntime::m_clientType;
    m_savedEnvironment = ZivraRuntime::m_environmentType;
    m_savedMask = ZivraRuntime::m_runtimeSettingMask;
    ZivraSettings::destroySingleton();
    m_folder = m_dir.path();
    ZivraAppContext::initialize(m_folder);
    setEdition(ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, ZivraRuntime::ZIVRA_ENV_BETA);
}

void DataFolderTest::TearDown()
{
    ZivraSettings::destroySingleton();
    ZivraRuntime::m_clientType = m_savedClientType;
    ZivraRuntime::m_environmentType = m_savedEnvironment;
    ZivraRuntime::m_runtimeSettingMask = m_savedMask;
}

void DataFolderTest::setEdition(int clientType, int environment, quint64 mask)
{
    ZivraRuntime::m_clientType = ZivraRuntime::ZivraClientType(clientType);
    ZivraRuntime::m_environmentType = ZivraRuntime::ZivraEnvironmentType(environment);
    ZivraRuntime::m_runtimeSettingMask = mask;
}

void DataFolderTest::useFreshFolder()
{
    static int counter = 0;
    ZivraSettings::destroySingleton();
    m_folder = m_dir.filePath(QStringLiteral("data%1").arg(++counter));
    ZivraAppContext::initialize(m_folder);
}

QString DataFolderTest::filePath(const QString &name) const
{
    return m_folder + QLatin1Char('/') + name;
}

void DataFolderTest::writeFile(const QString &name, const QByteArray &content) const
{
    QFile file(filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(content), content.size());
}

QByteArray DataFolderTest::readFile(const QString &name) const
{
    QFile file(filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool DataFolderTest::fileExists(const QString &name) const
{
    return QFile::exists(filePath(name));
}

void RuntimeSuiteTest::SetUpTestSuite()
{
    ZivraSettings::init();
    using ZivraCore::ZivraRuntime;
    if (!ZivraRuntime::m_initialized)
        ZivraRuntime::init(2, QStringLiteral("ZivraTest"), QStringLiteral("ZivraTest"), QStringLiteral("https://127.0.0.1"),
                           QString(), QString(), QString(), ZivraRuntime::ZIVRA_ENV_BETA,
                           ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE, ZivraRuntime::m_clientDBPath,
                           !ZivraRuntime::getEnvironmentMgr());
}

void RuntimeSuiteTest::TearDownTestSuite()
{
    ZivraCore::ZivraRuntime::shutdown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace ZivraSettingsTest
