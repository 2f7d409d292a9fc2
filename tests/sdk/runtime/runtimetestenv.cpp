#include "runtimetestenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace ZivraTest {

QString CliResult::value(const QString &key) const
{
    const QString prefix = key + QLatin1Char('=');
    const QStringList lines = out.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return QString();
}

bool CliResult::printed(const QString &line) const
{
    return out.split(QLatin1Char('\n')).contains(line);
}

CliResult runRuntimeCli(const QString &program, const QStringList &args, const QString &home)
{
    QDir(home).mkpath(QStringLiteral("data"));
    QDir(home).mkpath(QStringLiteral("config"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

    // Under the leak checker: the font configuration that a shown message
    // box loads keeps its cache until the process ends.
    QFile suppressions(home + QStringLiteral("/lsan.supp"));
    if (suppressions.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        suppressions.write("leak:libfontconfig.so\n");
        suppressions.close();
        QString lsan = env.value(QStringLiteral("LSAN_OPTIONS"));
        if (!lsan.isEmpty())
            lsan += QLatin1Char(':');
        env.insert(QStringLiteral("LSAN_OPTIONS"), lsan + QStringLiteral("suppressions=") + suppressions.fileName());
    }

    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(home);
    process.start(program, args);
    CliResult result;
    if (!process.waitForStarted(30000))
        return result;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(10000);
    }
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

} // namespace ZivraTest
