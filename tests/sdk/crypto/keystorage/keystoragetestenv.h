#pragma once

#include "crypto/keystorage/zivrakeychainerrorcounter.h"
#include "keys/zivraappcontext.h"
#include "metrics/zivraclientmetricsmgr.h"
#include "runtime/zivraruntime.h"
#include "settings/zivrasettings.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QTemporaryDir>

#include <memory>

namespace ZivraKeyStorageTest {

// A data folder with its settings store, a metrics manager that queues
// events, and a fixed UTC day the test can move.
class KeyStorageEnvTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_savedEnvironment = ZivraCore::ZivraRuntime::m_environmentType;
        ZivraSettings::destroySingleton();
        ZivraAppContext::initialize(m_dir.path());
        ASSERT_NE(ZivraSettings::init(), nullptr);
        ZivraKeychainErrorCounter::setUtcDateSource([this] { return m_today; });
        m_metrics = std::make_unique<ZivraCore::ZivraClientMetricsMgr>("test", "linux", "1", 0);
        ZivraCore::ZivraClientMetricsMgr::setAvailability(ZivraCore::ZivraClientMetricsMgr::AvailabilityUnknown);
    }

    void TearDown() override
    {
        m_metrics.reset();
        ZivraKeychainErrorCounter::setUtcDateSource(nullptr);
        ZivraSettings::destroySingleton();
        ZivraCore::ZivraRuntime::m_environmentType = m_savedEnvironment;
    }

    QString filesDir() const { return ZivraAppContext::getFilesDir(); }

    QTemporaryDir m_dir;
    QDate m_today { 2026, 12, 17 };
    std::unique_ptr<ZivraCore::ZivraClientMetricsMgr> m_metrics;

private:
    ZivraCore::ZivraRuntime::ZivraEnvironmentType m_savedEnvironment {};
};

} // namespace ZivraKeyStorageTest
