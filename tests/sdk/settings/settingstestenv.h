#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <ostream>

#include "runtime/zivraruntime.h"

// Readable failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}
inline void PrintTo(const QVariant &value, std::ostream *os)
{
    *os << value.typeName() << '(' << value.toString().toStdString() << ')';
}

namespace ZivraSettingsTest {

// Each test gets a data folder of its own; the edition the runtime reports
// is restored afterwards. The runtime itself is built once per program over
// another folder, so that accessor calls made by the code under test never
// move the data folder.
class DataFolderTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    void setEdition(int clientType, int environment, quint64 mask = 0);
    // Moves the data folder to a new sub-folder: Qt caches settings files by
    // path within the process, so a case that prepares a file gets a new path.
    void useFreshFolder();

    QString filePath(const QString &name) const;
    void writeFile(const QString &name, const QByteArray &content) const;
    QByteArray readFile(const QString &name) const;
    bool fileExists(const QString &name) const;

    QTemporaryDir m_dir;
    QString m_folder;

private:
    ZivraCore::ZivraRuntime::ZivraClientType m_savedClientType {};
    ZivraCore::ZivraRuntime::ZivraEnvironmentType m_savedEnvironment {};
    quint64 m_savedMask = 0;
};

// A data folder per case, and for the whole suite an initialised enterprise
// runtime with its services, which take requests only once initialised; its
// default address is never contacted.
class RuntimeSuiteTest : public DataFolderTest
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
};

} // namespace ZivraSettingsTest
