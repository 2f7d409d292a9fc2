#pragma once

#include "environment/environmentmgr.h"
#include "runtime/zivraruntime.h"

#include <QList>
#include <QMetaMethod>
#include <QObject>
#include <QSignalSpy>
#include <QStringList>

#include <memory>
#include <ostream>
#include <vector>

// Readable failure output for Qt strings.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace ZivraTest {

// Sets the runtime's client and environment type (and setting mask) for one
// test and puts the previous values back afterwards.
class RuntimeTypes
{
public:
    RuntimeTypes(ZivraCore::ZivraRuntime::ZivraClientType client, ZivraCore::ZivraRuntime::ZivraEnvironmentType env,
                 quint64 mask = 0)
        : m_client(ZivraCore::ZivraRuntime::m_clientType)
        , m_env(ZivraCore::ZivraRuntime::m_environmentType)
        , m_mask(ZivraCore::ZivraRuntime::m_runtimeSettingMask)
    {
        ZivraCore::ZivraRuntime::m_clientType = client;
        ZivraCore::ZivraRuntime::m_environmentType = env;
        ZivraCore::ZivraRuntime::m_runtimeSettingMask = mask;
    }
    ~RuntimeTypes()
    {
        ZivraCore::ZivraRuntime::m_clientType = m_client;
        ZivraCore::ZivraRuntime::m_environmentType = m_env;
        ZivraCore::ZivraRuntime::m_runtimeSettingMask = m_mask;
    }

private:
    ZivraCore::ZivraRuntime::ZivraClientType m_client;
    ZivraCore::ZivraRuntime::ZivraEnvironmentType m_env;
    quint64 m_mask;
};

// One spy per signal of an object: which signals fired, and how often.
class AllSignals
{
public:
    explicit AllSignals(QObject *object)
    {
        const QMetaObject *meta = object->metaObject();
        for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() != QMetaMethod::Signal)
                continue;
            m_spies.emplace_back(QString::fromLatin1(method.name()), std::make_unique<QSignalSpy>(object, method));
        }
    }

    // Names of the signals that fired at least once, in declaration order.
    QStringList fired() const
    {
        QStringList names;
        for (const auto &[name, spy] : m_spies) {
            if (spy->count() > 0)
                names.append(name);
        }
        return names;
    }

    int count(const QString &name) const
    {
        int total = 0;
        for (const auto &[n, spy] : m_spies) {
            if (n == name)
                total += int(spy->count());
        }
        return total;
    }

    void clear()
    {
        for (auto &entry : m_spies)
            entry.second->clear();
    }

private:
    std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> m_spies;
};

} // namespace ZivraTest
