#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace ZivraTest {

// What one run of the runtime's command-line helper left behind.
struct CliResult
{
    bool finished = false; // false when it crashed or had to be killed
    int exitCode = -1;
    QString out;
    QString err;

    // The value printed as "key=value", empty when absent.
    QString value(const QString &key) const;
    bool printed(const QString &line) const;
};

// Runs the helper with a home, data and settings area of its own under
// `home` (offscreen, no display). The wait is bounded only so a hung child
// cannot hang the test.
CliResult runRuntimeCli(const QString &program, const QStringList &args, const QString &home);

} // namespace ZivraTest
