// Command line, option-state log and the data-folder options.

#include "runtime/zivraruntime.h"

#include "db/zivradbadapter.h"
#include "keys/zivraappcontext.h"
#include "util/zivrautil.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QStringList>

#include <cstdlib>
#include <memory>

namespace ZivraCore {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ZivraRuntime", text);
}

bool asksForHelp(const QString &arg)
{
    return arg.contains(QLatin1String("-help")) || arg.contains(QLatin1String("-?")) || arg == QLatin1String("-h")
        || arg == QLatin1String("--h");
}

bool asksForVersion(const QString &arg)
{
    return arg.contains(QLatin1String("-version")) || arg == QLatin1String("-v") || arg == QLatin1String("--v");
}

// Index of the first argument after the program name that is a deep link of
// this application, -1 when there is none.
int deepLinkIndex(const QStringList &args)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg.isEmpty() || arg.startsWith(QLatin1Char('-')))
            continue;
        const int colon = int(arg.indexOf(QLatin1Char(':')));
        if (colon <= 0)
            continue;
        if (arg.left(colon).contains(QLatin1String("zivra"), Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// "label value" and, when the option was given, "valueLabel value".
QString optionLine(const char *label, bool given, const char *valueLabel = nullptr, const QString &value = QString())
{
    QString line = QLatin1String(label) + boolText(given);
    if (given && valueLabel)
        line += QLatin1String(valueLabel) + value;
    return line;
}

// A refused start-up setting: a critical box with an OK button and no
// parent, then the end of the process.
[[noreturn]] void refuseSetting(const QString &title, const QString &text, const QString &option, const QString &value)
{
    const QString body = text.arg(option, value);

    std::unique_ptr<QApplication> ownApp;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "Zivra";
        static char *argv[] = { name, nullptr };
        ownApp = std::make_unique<QApplication>(argc, argv);
    }
    // A box needs a widget application; with another kind of application
    // object the refusal can only be logged.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        QMessageBox box(QMessageBox::Critical, title, body, QMessageBox::Ok, nullptr);
        box.exec();
    } else {
        qCritical().noquote() << title << body;
    }
    ownApp.reset();
    std::exit(-1);
}

} // namespace

void ZivraRuntime::parseOptions(int argc, char *argv[], ZivraClientType clientType, const QString &appName,
                                const QString &version, bool production)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromUtf8(argv[i]));

    bool helpOrVersion = false;
    for (const QString &arg : std::as_const(args)) {
        if (asksForHelp(arg) || asksForVersion(arg)) {
            helpOrVersion = true;
            break;
        }
    }

    // Anything after a deep link was not typed by the user: a crafted link
    // must not smuggle options in.
    if (args.size() >= 2) {
        const int link = deepLinkIndex(args);
        if (link > 0 && link < args.size() - 1) {
            const int ignored = int(args.size()) - 1 - link;
            qWarning().noquote()
                << QStringLiteral("SECURITY: ignoring %1 argument(s) injected after deep link URL").arg(ignored);
            args = args.mid(0, link + 1);
        }
    }

    std::unique_ptr<QGuiApplication> tempApp;
    if (helpOrVersion && !QCoreApplication::instance()) {
        static int tempArgc = 1;
        static QByteArray programName;
        static char *tempArgv[2] = { nullptr, nullptr };
        programName = argc > 0 ? QByteArray(argv[0]) : QByteArray("Zivra");
        tempArgv[0] = programName.data();
        tempApp = std::make_unique<QGuiApplication>(tempArgc, tempArgv);
    }
    if (helpOrVersion)
        QCoreApplication::setApplicationVersion(version);

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(appName + QLatin1Char(' ') + version);
    parser.addVersionOption();
    const QCommandLineOption helpOption(QStringList { QStringLiteral("help"), QStringLiteral("h") },
                                        tr("Displays help on commandline options."));
    if (production)
        parser.addOption(helpOption);
    else
        parser.addHelpOption();

    const QCommandLineOption logging(QStringLiteral("logging"), tr("Force logging enabled."));
    const QCommandLineOption ignorePath(QStringLiteral("ignorepath"), tr("Ignore checking for valid folders."));
    const QCommandLineOption environment(QStringLiteral("environment"),
                                         tr("Specify environment (alpha, beta, gamma, or production)"), tr("env"));
    const QCommandLineOption clientTypeOption(QStringLiteral("clientType"),
                                              tr("Specify client type (zivra,zivraGov,zivraGovKRU,zivraEnterprise)"),
                                              tr("type"));
    const QCommandLineOption baseURL(QStringLiteral("baseURL"),
                                     tr("Sets baseURL of client to override internal settngs."), tr("URL"));
    const QCommandLineOption headless(QStringLiteral("headless"), tr("Run client in headless testing mode."));
    const QCommandLineOption headlessPort(QStringLiteral("headlessport"), tr("Custom port for headless testing"),
                                          tr("port"));
    const QCommandLineOption noCrypt(QStringLiteral("nocrypt"), tr("Database encryption disabled."));
    const QCommandLineOption dbDump(QStringLiteral("dbdump"), tr("Dump database summary contents to logging."));
    const QCommandLineOption vDump(QStringLiteral("vdump"), tr("Dump user validation data to logging."));
    const QCommandLineOption cDump(QStringLiteral("cdump"), tr("Dump conversation data to logging."), tr("vgroupID"));
    const QCommandLineOption user(QStringLiteral("user"), tr("Configures test user account."), tr("username"));
    const QCommandLineOption userCapTest(QStringLiteral("usercaptest"), tr("Perform user capacity test."),
                                         tr("numUsers"));
    const QCommandLineOption debugSyncingConvos(QStringLiteral("debugsyncingconvos"), tr("Debug syncing convos."));
    const QCommandLineOption debugContactBackup(QStringLiteral("debugcontactbackup"), tr("Debug contact backup."));
    const QCommandLineOption auditMsgs(QStringLiteral("auditmsgs"),
                                       tr("Audit all database messages to an output log."));
    const QCommandLineOption noInstanceCheck(QStringLiteral("noinstancecheck"),
                                             tr("Skips check to prevent multiple instances from running on device."));
    const QCommandLineOption disableKeychain(QStringLiteral("disablekeychain"),
                                             tr("Disable OS keychain, use legacy file-based storage only."));
    const QCommandLineOption dataLocation(QStringLiteral("datalocation"),
                                          tr("Set path for application data directory."), tr("dirPath"));
    const QCommandLineOption configFile(QStringLiteral("configfile"),
                                        tr("Set filepath to automatically load Enterprise configuration at startup."),
                                        tr("filePath"));

    parser.addOption(logging);
    if (!production) {
        for (const QCommandLineOption *option :
             { &ignorePath, &environment, &clientTypeOption, &baseURL, &headless, &headlessPort, &noCrypt, &dbDump,
               &vDump, &cDump, &user, &userCapTest, &debugSyncingConvos, &debugContactBackup, &auditMsgs,
               &noInstanceCheck, &disableKeychain })
            parser.addOption(*option);
    }
    parser.addOption(dataLocation);
    const bool enterprise = clientType == ZIVRA_CLIENT_ENTERPRISE;
    if (enterprise)
        parser.addOption(configFile);

    // Unknown options and missing values end the process here.
    parser.process(args);

    const QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty())
        m_deeplink = positional.first();

    if (production && parser.isSet(helpOption))
        parser.showHelp(0);

    if (parser.isSet(logging))
        m_forceLogging = true;
    if (parser.isSet(dataLocation)) {
        m_dataLocation = true;
        m_dataLocationPath = parser.value(dataLocation);
    }
    if (enterprise && parser.isSet(configFile)) {
        m_configFile = true;
        m_configFilePath = parser.value(configFile);
    }

    if (production)
        return;

    if (parser.isSet(ignorePath))
        m_ignorePath = true;

    if (parser.isSet(environment)) {
        m_environmentArg = true;
        m_envTypeValue = parser.value(environment);
        if (m_envTypeValue == QLatin1String("alpha")) {
            m_environmentType = ZIVRA_ENV_ALPHA;
        } else if (m_envTypeValue == QLatin1String("beta")) {
            m_environmentType = ZIVRA_ENV_BETA;
        } else if (m_envTypeValue == QLatin1String("gamma")) {
            m_environmentType = ZIVRA_ENV_GAMMA;
        } else if (m_envTypeValue == QLatin1String("production")) {
            m_environmentType = ZIVRA_ENV_PRODUCTION;
        } else {
            qCritical().noquote() << QStringLiteral("Invalid environment value specified. value = ") + m_envTypeValue;
            std::exit(0);
        }
    }

    if (parser.isSet(clientTypeOption)) {
        m_clientTypeArg = true;
        m_clientTypeValue = parser.value(clientTypeOption);
        if (m_clientTypeValue.isEmpty()) {
            m_clientType = ZIVRA_CLIENT_MESSENGER;
        } else if (m_clientTypeValue == QLatin1String("zivra")) {
            m_clientType = ZIVRA_CLIENT_PROFESSIONAL;
        } else if (m_clientTypeValue == QLatin1String("zivraGov")) {
            m_clientType = ZIVRA_CLIENT_PROFESSIONAL;
            m_runtimeSettingMask |= RUNTIME_GOV_EDITION | RUNTIME_SARDEX_REGION;
        } else if (m_clientTypeValue == QLatin1String("zivraGovKRU")) {
            m_clientType = ZIVRA_CLIENT_PROFESSIONAL;
            m_runtimeSettingMask |= RUNTIME_GOV_EDITION | RUNTIME_KRU_ISOLATED_REGION;
        } else if (m_clientTypeValue == QLatin1String("zivraEnterprise")) {
            m_clientType = ZIVRA_CLIENT_ENTERPRISE;
        } else {
            qCritical().noquote() << QStringLiteral("Invalid client type specified. value = ") + m_clientTypeValue;
            std::exit(0);
        }
    }

    if (parser.isSet(baseURL)) {
        m_baseURLArg = true;
        m_baseURLPath = parser.value(baseURL);
    }
    if (parser.isSet(headless))
        m_headless = true;
    if (parser.isSet(headlessPort))
        m_headlessDebugPort = parser.value(headlessPort).toInt();
    if (parser.isSet(noCrypt))
        m_dbEncrypt = false;
    if (parser.isSet(dbDump))
        m_dbDump = true;
    if (parser.isSet(vDump))
        m_vDump = true;
    if (parser.isSet(cDump)) {
        m_cDump = true;
        m_cDumpVgroupId = parser.value(cDump);
    }
    if (parser.isSet(user)) {
        m_userAcct = true;
        m_userAcctName = parser.value(user);
    }
    if (parser.isSet(userCapTest)) {
        m_userCapTest = true;
        m_userCapTestSize = parser.value(userCapTest).toInt();
    }
    if (parser.isSet(debugSyncingConvos))
        m_debugSyncingConvos = true;
    if (parser.isSet(debugContactBackup))
        m_debugContactBackup = true;
    if (parser.isSet(auditMsgs))
        m_auditMsgs = true;
    if (parser.isSet(noInstanceCheck))
        m_noInstanceCheck = true;
    if (parser.isSet(disableKeychain))
        m_disableKeychain = true;
}

void ZivraRuntime::showOptions(ZivraClientType clientType, const QString &appName, const QString &version,
                               bool production)
{
    QString text = QStringLiteral("OPTION STATES: ") + appName + QLatin1Char(' ') + version;

    if (production) {
        text += optionLine("\n\tForce Logging:\t\t", m_forceLogging);
        // The logger redacts paths in production.
        text += optionLine("\n\tData Location:\t\t", m_dataLocation, "\t path = ", QStringLiteral("<redacted>"));
        if (clientType == ZIVRA_CLIENT_ENTERPRISE)
            text += optionLine("\n\tConfiguration File:\t\t", m_configFile, "\t filepath = ", m_configFilePath);
    } else {
        text += optionLine("\n\tIgnore Path:\t\t", m_ignorePath);
        text += optionLine("\n\tEnvironment Override: \t", m_environmentArg, "\t environmentType = ", m_envTypeValue);
        text += optionLine("\n\tClientType Override: \t", m_clientTypeArg, "\t clientType = ", m_clientTypeValue);
        text += optionLine("\n\tBaseURL Override: \t", m_baseURLArg, "\t baseURL = ", m_baseURLPath);
        text += optionLine("\n\tHeadless Test Mode:\t", m_headless);
        text += optionLine("\n\tHeadless Test Port:\t", m_headlessDebugPort != 0);
        text += optionLine("\n\tForce Logging:\t\t", m_forceLogging);
        text += optionLine("\n\tDatabase Encryption:\t", m_dbEncrypt);
        text += optionLine("\n\tDatabase Dump:\t\t", m_dbDump);
        text += optionLine("\n\tUser Validation Dump:\t", m_vDump);
        text += optionLine("\n\tConvo Dump:\t\t", m_cDump, "\t convoId = ", m_cDumpVgroupId);
        text += optionLine("\n\tDebug Syncing Convos:\t", m_debugSyncingConvos);
        text += optionLine("\n\tDebug Contact Backup:\t", m_debugContactBackup);
        text += optionLine("\n\tAudit Messages:\t\t", m_auditMsgs);
        text += optionLine("\n\tUser Account Test: \t", m_userAcct, "\t userId = ", m_userAcctName);
        text += optionLine("\n\tUser Capacity Test:\t", m_userCapTest,
                           "\t numUsers = ", QString::number(m_userCapTestSize));
        text += optionLine("\n\tData Location:\t\t", m_dataLocation, "\t path = ", m_dataLocationPath);
        text += optionLine("\n\tDisable Keychain:\t", m_disableKeychain);
        text += optionLine("\n\tConfiguration File:\t\t", m_configFile, "\t filepath = ", m_configFilePath);
        if (!m_deeplink.isEmpty())
            text += QStringLiteral("\n\tDeeplink:\t") + m_deeplink;
    }

    qInfo().noquote() << text;
}

void ZivraRuntime::applyOptions()
{
    if (m_dataLocation)
        verifyDataLocation(configureDataLocation());
    if (m_configFile)
        verifyConfigFile(configureConfigFile());

    ZivraAppContext::initialize(m_clientDBPath);
    ZivraDBAdapter::m_encryptedDB = m_dbEncrypt;

    if (m_userAcct) {
        ZivraUtil::setTestAccountMode(m_userAcctName);
        ZivraDBAdapter::setDBName(ZivraDBAdapter::getDBName() + QLatin1Char('.') + m_userAcctName);
    }
}

QString ZivraRuntime::configureDataLocation()
{
    if (m_dataLocationPath.isEmpty()) {
        qCritical().noquote() << "Invalid syntax for -datalocation, missing <dirPath>, ignoring.";
        return QString();
    }
    m_clientDBPath = m_dataLocationPath;
    if (!m_clientDBPath.endsWith(QLatin1Char('/')))
        m_clientDBPath += QLatin1Char('/');
    m_clientDBPath += QStringLiteral("Zivra") + QLatin1Char('/') + m_appName;
    qInfo().noquote() << QStringLiteral("DATA DIRECTORY: ") + m_clientDBPath;
    return m_dataLocationPath;
}

void ZivraRuntime::verifyDataLocation(const QString &path)
{
    if (path.isEmpty())
        return;
    const QString option = QStringLiteral("-datalocation");
    if (path.startsWith(QLatin1String("\\\\")) || path.startsWith(QLatin1String("//"))) {
        refuseSetting(tr("Zivra Configuration Error - Invalid Application Data Location"),
                      tr("Application Data Location must be a local directory; network locations are not "
                         "permitted. Specified:\n\n %1 %2"),
                      option, path);
    }
    const QFileInfo info(path);
    if (!info.exists() || !info.isDir() || !info.isWritable()) {
        refuseSetting(tr("Zivra Configuration Error - Can't Access Application Data"),
                      tr("Application Data Location must be an existing writable directory. Specified:\n\n %1 %2"),
                      option, path);
    }
}

QString ZivraRuntime::configureConfigFile()
{
    if (m_configFilePath.isEmpty()) {
        qCritical().noquote() << "Invalid syntax for -configfile, missing <filePath>, ignoring.";
        return QString();
    }
    return m_configFilePath;
}

void ZivraRuntime::verifyConfigFile(const QString &path)
{
    if (path.isEmpty())
        return;
    if (!QFileInfo::exists(path)) {
        refuseSetting(tr("Zivra Configuration Error - Can't Access Configuration FIle"),
                      tr("Zivra Configuration file cannot be found. Specified:\n\n %1 %2"),
                      QStringLiteral("-configfile"), path);
    }
    m_configFilePath = path;
}

} // namespace ZivraCore
