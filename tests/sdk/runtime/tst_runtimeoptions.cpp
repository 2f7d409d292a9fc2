// The command line: parsed states in this process, the paths that end the
// process through the helper program, and the option-state log.

#include "runtime/zivraruntime.h"

#include "runtimetestenv.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>
#include <vector>

using ZivraCore::ZivraRuntime;

namespace {

void resetOptionState()
{
    ZivraRuntime::m_forceLogging = false;
    ZivraRuntime::m_dataLocation = false;
    ZivraRuntime::m_dataLocationPath.clear();
    ZivraRuntime::m_configFile = false;
    ZivraRuntime::m_configFilePath.clear();
    ZivraRuntime::m_ignorePath = false;
    ZivraRuntime::m_environmentArg = false;
    ZivraRuntime::m_envTypeValue.clear();
    ZivraRuntime::m_clientTypeArg = false;
    ZivraRuntime::m_clientTypeValue.clear();
    ZivraRuntime::m_baseURLArg = false;
    ZivraRuntime::m_baseURLPath.clear();
    ZivraRuntime::m_headless = false;
    ZivraRuntime::m_headlessDebugPort = 0;
    ZivraRuntime::m_dbEncrypt = true;
    ZivraRuntime::m_dbDump = false;
    ZivraRuntime::m_vDump = false;
    ZivraRuntime::m_cDump = false;
    ZivraRuntime::m_cDumpVgroupId.clear();
    ZivraRuntime::m_userAcct = false;
    ZivraRuntime::m_userAcctName.clear();
    ZivraRuntime::m_userCapTest = false;
    ZivraRuntime::m_userCapTestSize = 0;
    ZivraRuntime::m_debugSyncingConvos = false;
    ZivraRuntime::m_debugContactBackup = false;
    ZivraRuntime::m_auditMsgs = false;
    ZivraRuntime::m_noInstanceCheck = false;
    ZivraRuntime::m_disableKeychain = false;
    ZivraRuntime::m_deeplink.clear();
}

// Runs parseOptions on "app" followed by `args`, as the facade would.
void parse(const QStringList &args, bool production, ZivraRuntime::ZivraClientType clientType)
{
    QByteArrayList storage { QByteArray("zivraapp") };
    for (const QString &arg : args)
        storage.append(arg.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &arg : storage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    ZivraRuntime::parseOptions(int(storage.size()), argv.data(), clientType, QStringLiteral("Zivra"),
                               QStringLiteral("1.2.3"), production);
}

struct ParseCase
{
    const char *name;
    bool production;
    ZivraRuntime::ZivraClientType clientType;
    quint64 maskBefore;
    QStringList args;
    // Number of "SECURITY: ignoring" warnings expected (0 or 1).
    int securityWarnings;
    std::function<void()> check;
};

void PrintTo(const ParseCase &c, std::ostream *os)
{
    *os << c.name;
}

class ParsedStates : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ParsedStates, StoresWhatTheCommandLineAsked)
{
    const ParseCase &c = GetParam();
    resetOptionState();
    ZivraRuntime::m_clientType = c.clientType;
    ZivraRuntime::m_environmentType = c.production ? ZivraRuntime::ZIVRA_ENV_PRODUCTION : ZivraRuntime::ZIVRA_ENV_ALPHA;
    ZivraRuntime::m_runtimeSettingMask = c.maskBefore;

    ZivraTest::LogCapture log;
    parse(c.args, c.production, c.clientType);

    EXPECT_EQ(log.matching(QStringLiteral("SECURITY: ignoring")).size(), c.securityWarnings);
    c.check();
}

using RT = ZivraRuntime;

const ParseCase kParseCases[] = {
    { "production_logging",
      true,
      RT::ZIVRA_CLIENT_PROFESSIONAL,
      0,
      { "-logging" },
      0,
      [] {
          EXPECT_TRUE(RT::m_forceLogging);
          EXPECT_EQ(RT::m_environmentType, RT::ZIVRA_ENV_PRODUCTION);
      } },
    { "production_datalocation",
      true,
      RT::ZIVRA_CLIENT_PROFESSIONAL,
      0,
      { "-datalocation", "/srv/zivra" },
      0,
      [] {
          EXPECT_TRUE(RT::m_dataLocation);
          EXPECT_EQ(RT::m_dataLocationPath, QStringLiteral("/srv/zivra"));
          EXPECT_FALSE(RT::m_configFile);
      } },
    { "production_enterprise_configfile",
      true,
      RT::ZIVRA_CLIENT_ENTERPRISE,
      0,
      { "-configfile", "/etc/zivra.cfg" },
      0,
      [] {
          EXPECT_TRUE(RT::m_configFile);
          EXPECT_EQ(RT::m_configFilePath, QStringLiteral("/etc/zivra.cfg"));
      } },
    { "environment_gamma",
      false,
      RT::ZIVRA_CLIENT_PROFESSIONAL,
      0,
      { "-environment", "gamma" },
      0,
      [] {
          EXPECT_TRUE(RT::m_environmentArg);
          EXPECT_EQ(RT::m_envTypeValue, QStringLiteral("gamma"));
          EXPECT_EQ(RT::m_environmentType, RT::ZIVRA_ENV_GAMMA);
      } },
    { "environment_double_dash",
      false,
      RT::ZIVRA_CLIENT_PROFESSIONAL,
      0,
      { "--environment", "beta" },
      0,
      [] { EXPECT_EQ(RT::m_environmentType, RT::ZIVRA_ENV_BETA); } },
    { "environment_production",
      false,
      RT::ZIVRA_CLIENT_PROFESSIONAL,
      0,
      { "-environment", "production" },
      0,
      [] { EXPECT_EQ(RT::m_environmentType, RT::ZIVRA_ENV_PRODUCTION); } },
    { "client_zivra",
      false,
      RT::ZIVRA_CLIENT_ENTERPRISE,
      0,
      { "-clientType", "zivra" },
      0,
      [] {
          EXPECT_TRUE(RT::m_clientTypeArg);
          EXPECT_EQ(RT::m_clientType, RT::ZIVRA_CLIENT_PROFESSIONAL);
          EXPECT_EQ(RT::m_runtimeSettingMask, 0u);
      } },
    { "client_gov_adds_bits",
      false,
      RT::ZIVRA_CLIENT_PROFESSIONAL,
      0x01,
      { "-clientType", "zivraGov" },
      0,
      [] {
          EXPECT_EQ(RT::m_clientType, RT::ZIVRA_CLIENT_PROFESSIONAL);
          EXPECT_EQ(RT::m_runtimeSettingMask, quint64(0x19));
      } },
    { "client_gov_kru",
      false,
      RT::ZIVRA_CLIENT_PROFESSIONAL,
      0,
      { "-clientType", "zivraGovKRU" },
      0,
      [] {
          EXPECT_EQ(RT::m_clientType, RT::ZIVRA_CLIENT_PROFESSIONAL);
          EXPECT_EQ(RT::m_runtimeSettingMask, quint64(0x28));
      } },
    { "client_enterprise",
      false,
      RT::ZIVRA_CLIENT_PROFESSIONAL,
      0,
      { "-clientType", "zivraEnterprise" },
      0,
      [] { EXPECT_EQ(RT::m_clientType, RT::ZIVRA_CLIENT_ENTERPRISE); } },
    { "client_no_value",
      false,
      RT::ZIVRA_CLIENT_PROFESSIONAL,
      0,
      { "-clientType", "" },
      0,
      [] { EXPECT_EQ(RT::m_clientType, RT::ZIVRA_CLIENT_MESSENGER); } },
    { "base_url",
      false,
      RT::ZIVRA_CLIENT_PROFESSIONAL,
      0,
      { "-baseURL", "https://127.0.0.1:8443" },
      0,
      [] {
          EXPECT_TRUE(RT::m_baseURLArg);
          EXPECT_EQ(RT::m_baseURLPath, QStringLiteral("https://127.0.0.1:8443"));
      } },
    { "headless_port",
      false,
      RT::ZIVRA_CLIENT_PROFESSIONAL,
      0,
      { "-headless", "-headlessport", "9222" },
      0,
      [] {
          EXPECT_TRUE(RT::m_headless);
          EXPECT_EQ(RT::m_headlessDebugPort, 9222);
      } },
    { "headless_port_not_a_number",
      false,
      RT::ZIVRA_CLIENT_PROFESSIONAL,
      0,
      { "-headlessport", "92x" },
      0,
      [] { EXPECT_EQ(RT::m_headlessDebugPort, 0); } },
    { "dumps_and_tests",
      false,
      RT::ZIVRA_CLIENT_PROFESSIONAL,
      0,
      { "-nocrypt", "-dbdump", "-vdump", "-cdump", "vg1", "-user", "bob", "-usercaptest", "250" },
      0,
      [] {
          EXPECT_FALSE(RT::m_dbEncrypt);
          EXPECT_TRUE(RT::m_dbDump);
          EXPECT_TRUE(RT::m_vDump);
          EXPECT_TRUE(RT::m_cDump);
          EXPECT_EQ(RT::m_cDumpVgroupId, QStringLiteral("vg1"));
          EXPECT_TRUE(RT::m_userAcct);
          EXPECT_EQ(RT::m_userAcctName, QStringLiteral("bob"));
          EXPECT_TRUE(RT::m_userCapTest);
          EXPECT_EQ(RT::m_userCapTestSize, 250);
      } },
    { "capacity_not_a_number",
      false,
      RT::ZIVRA_CLIENT_PROFESSIONAL,
      0,
      { "-usercaptest", "many" },
      0,
      [] {
          EXPECT_TRUE(RT::m_userCapTest);
          EXPECT_EQ(RT::m_userCapTestSize, 0);
      } },
    { "debug_flags",
      false,
      RT::ZIVRA_CLIENT_PROFESSIONAL,
      0,
      { "-ignorepath", "-debugsyncingconvos", "-debugcontactbackup", "-auditmsgs", "-noinstancecheck",
        "-disablekeychain", "-logging" },
      0,
      [] {
          EXPECT_TRUE(RT::m_ignorePath);
          EXPECT_TRUE(RT::m_debugSyncingConvos);
          EXPECT_TRUE(RT::m_debugContactBackup);
          EXPECT_TRUE(RT::m_auditMsgs);
          EXPECT_TRUE(RT::m_noInstanceCheck);
          EXPECT_TRUE(RT::m_disableKeychain);
          EXPECT_TRUE(RT::m_forceLogging);
          EXPECT_TRUE(RT::m_dbEncrypt);
      } },
    { "deep_link_cuts_injected_options",
      false,
      RT::ZIVRA_CLIENT_PROFESSIONAL,
      0,
      { "zivra://open?room=1", "-nocrypt" },
      1,
      [] {
          EXPECT_TRUE(RT::m_dbEncrypt);
          EXPECT_EQ(RT::m_deeplink, QStringLiteral("zivra://open?room=1"));
      } },
    { "deep_link_scheme_any_case",
      false,
      RT::ZIVRA_CLIENT_PROFESSIONAL,
      0,
      { "-logging", "MyZIVRAapp://x", "-headless", "-user", "eve" },
      1,
      [] {
          EXPECT_TRUE(RT::m_forceLogging);
          EXPECT_FALSE(RT::m_headless);
          EXPECT_FALSE(RT::m_userAcct);
          EXPECT_EQ(RT::m_deeplink, QStringLiteral("MyZIVRAapp://x"));
      } },
    { "deep_link_last_argument",
      false,
      RT::ZIVRA_CLIENT_PROFESSIONAL,
      0,
      { "-nocrypt", "zivra:call" },
      0,
      [] {
          EXPECT_FALSE(RT::m_dbEncrypt);
          EXPECT_EQ(RT::m_deeplink, QStringLiteral("zivra:call"));
      } },
    { "empty_argument_is_no_link",
      false,
      RT::ZIVRA_CLIENT_PROFESSIONAL,
      0,
      { "", "zivra://a", "-dbdump" },
      1,
      [] { EXPECT_FALSE(RT::m_dbDump); } },
    { "only_first_link_counts",
      false,
      RT::ZIVRA_CLIENT_PROFESSIONAL,
      0,
      { "zivra://first", "zivra://second", "-vdump" },
      1,
      [] {
          EXPECT_FALSE(RT::m_vDump);
          EXPECT_EQ(RT::m_deeplink, QStringLiteral("zivra://first"));
      } },
    { "zivra_after_colon_is_no_link",
      false,
      RT::ZIVRA_CLIENT_PROFESSIONAL,
      0,
      { "https://zivra.example/x", "-nocrypt" },
      0,
      [] {
          EXPECT_FALSE(RT::m_dbEncrypt);
          EXPECT_EQ(RT::m_deeplink, QStringLiteral("https://zivra.example/x"));
      } },
    { "colon_first_is_no_link",
      false,
      RT::ZIVRA_CLIENT_PROFESSIONAL,
      0,
      { ":zivra", "-dbdump" },
      0,
      [] { EXPECT_TRUE(RT::m_dbDump); } },
    { "production_deep_link",
      true,
      RT::ZIVRA_CLIENT_PROFESSIONAL,
      0,
      { "zivra://x", "-logging" },
      1,
      [] {
          EXPECT_FALSE(RT::m_forceLogging);
          EXPECT_EQ(RT::m_deeplink, QStringLiteral("zivra://x"));
      } },
};

INSTANTIATE_TEST_SUITE_P(CommandLine, ParsedStates, ::testing::ValuesIn(kParseCases),
                         [](const ::testing::TestParamInfo<ParseCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Paths that end the process.

struct ExitCase
{
    const char *name;
    QStringList cliArgs; // helper arguments, including "--" and what follows
    int exitCode;
    bool parsed; // the helper got past parseOptions
    QString stdoutHas; // empty: not checked
    QString stderrHas; // empty: not checked
    QString stderrLacks; // empty: not checked
};

void PrintTo(const ExitCase &c, std::ostream *os)
{
    *os << c.name;
}

class CommandLineExit : public ::testing::TestWithParam<ExitCase>
{
};

TEST_P(CommandLineExit, EndsAsSpecified)
{
    const ExitCase &c = GetParam();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const ZivraTest::CliResult r = ZivraTest::runRuntimeCli(QStringLiteral(ZIVRA_RUNTIME_CLI), c.cliArgs, home.path());
    ASSERT_TRUE(r.finished) << r.err.toStdString();
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
    EXPECT_EQ(r.printed(QStringLiteral("PARSED")), c.parsed) << r.out.toStdString();
    if (!c.stdoutHas.isEmpty()) {
        EXPECT_TRUE(r.out.contains(c.stdoutHas)) << r.out.toStdString();
    }
    if (!c.stderrHas.isEmpty()) {
        EXPECT_TRUE(r.err.contains(c.stderrHas)) << r.err.toStdString();
    }
    if (!c.stderrLacks.isEmpty()) {
        EXPECT_FALSE(r.err.contains(c.stderrLacks)) << r.err.toStdString();
    }
}

const ExitCase kExitCases[] = {
    { "unknown_option", { "parse", "--", "-bogus" }, 1, false, {}, "Unknown option 'bogus'", {} },
    { "missing_value", { "parse", "--", "-environment" }, 1, false, {}, "Missing value", {} },
    { "bad_environment",
      { "parse", "--", "-environment", "Production" },
      0,
      false,
      {},
      "Invalid environment value specified. value = Production",
      {} },
    { "bad_client_type",
      { "parse", "--", "-clientType", "zivrapro" },
      0,
      false,
      {},
      "Invalid client type specified. value = zivrapro",
      {} },
    { "production_refuses_environment",
      { "parse", "--production", "--", "-environment", "gamma" },
      1,
      false,
      {},
      "Unknown option 'environment'",
      {} },
    { "production_refuses_nocrypt",
      { "parse", "--production", "--", "-nocrypt" },
      1,
      false,
      {},
      "Unknown option 'nocrypt'",
      {} },
    { "configfile_needs_enterprise",
      { "parse", "--client", "1", "--", "-configfile", "/tmp/x" },
      1,
      false,
      {},
      "Unknown option 'configfile'",
      {} },
    { "production_help",
      { "parse", "--production", "--", "-h" },
      0,
      false,
      "Displays help on commandline options.",
      {},
      {} },
    { "production_help_lists_only_permitted",
      { "parse", "--production", "--client", "2", "--", "-help" },
      0,
      false,
      "-configfile",
      {},
      {} },
    { "version", { "parse", "--", "-v" }, 0, false, "1.2.3", {}, {} },
    { "production_version", { "parse", "--production", "--", "--version" }, 0, false, "1.2.3", {}, {} },
    { "injected_unknown_option_is_cut",
      { "parse", "--", "zivra://join", "-bogus", "-x" },
      0,
      true,
      "deeplink=zivra://join",
      "SECURITY: ignoring 2 argument(s) injected after deep link URL",
      "Unknown option" },
    { "dash_argument_is_never_a_link",
      { "parse", "--", "-zivra:x", "-nocrypt" },
      1,
      false,
      {},
      "Unknown option 'zivra:x'",
      "SECURITY" },
};

INSTANTIATE_TEST_SUITE_P(CommandLine, CommandLineExit, ::testing::ValuesIn(kExitCases),
                         [](const ::testing::TestParamInfo<ExitCase> &info) { return std::string(info.param.name); });

TEST(CommandLineHelp, ProductionHelpOmitsDevelopmentOptions)
{
    QTemporaryDir home;
    const ZivraTest::CliResult r = ZivraTest::runRuntimeCli(QStringLiteral(ZIVRA_RUNTIME_CLI),
                                                            { "parse", "--production", "--", "-h" }, home.path());
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains(QStringLiteral("-logging")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("-datalocation")));
    EXPECT_FALSE(r.out.contains(QStringLiteral("-nocrypt")));
    EXPECT_FALSE(r.out.contains(QStringLiteral("-environment")));
    EXPECT_FALSE(r.out.contains(QStringLiteral("-configfile")));
}

// ---------------------------------------------------------------------------
// The data-folder and configuration-file options, applied by init.

struct InitCase
{
    const char *name;
    // Arguments; "%HOME%" stands for the run's own folder.
    QStringList cliArgs;
    int exitCode;
    QString box; // expected "title|text" prefix of the message box, empty: none
    std::function<void(const ZivraTest::CliResult &, const QString &home)> check;
};

void PrintTo(const InitCase &c, std::ostream *os)
{
    *os << c.name;
}

class DataFolderOptions : public ::testing::TestWithParam<InitCase>
{
};

TEST_P(DataFolderOptions, AppliesOrRefuses)
{
    const InitCase &c = GetParam();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QDir(home.path()).mkpath(QStringLiteral("folder"));
    QFile file(home.path() + QStringLiteral("/enterprise.cfg"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{}");
    file.close();

    QStringList args;
    for (const QString &arg : c.cliArgs)
        args.append(QString(arg).replace(QStringLiteral("%HOME%"), home.path()));
    const ZivraTest::CliResult r = ZivraTest::runRuntimeCli(QStringLiteral(ZIVRA_RUNTIME_CLI), args, home.path());
    ASSERT_TRUE(r.finished) << r.err.toStdString();
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out.toStdString() << r.err.toStdString();

    const QStringList boxes = r.out.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^BOX ")));
    if (c.box.isEmpty()) {
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(r.printed(QStringLiteral("INITIALIZED"))) << r.err.toStdString();
    } else {
        ASSERT_EQ(boxes.size(), 1) << r.out.toStdString() << r.err.toStdString();
        QString expected = QString(c.box).replace(QStringLiteral("%HOME%"), home.path());
        expected.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        EXPECT_TRUE(boxes.first().startsWith(QStringLiteral("BOX ") + expected)) << boxes.first().toStdString();
        // Critical icon and a single OK button.
        EXPECT_TRUE(boxes.first().endsWith(
            QStringLiteral("|icon=%1|buttons=%2").arg(int(QMessageBox::Critical)).arg(int(QMessageBox::Ok))))
            << boxes.first().toStdString();
        EXPECT_FALSE(r.printed(QStringLiteral("INITIALIZED")));
    }
    if (c.check)
        c.check(r, home.path());
}

const InitCase kInitCases[] = {
    { "network_location_slashes",
      { "init", "--gui", "--", "-datalocation", "//fileserver/share" },
      255,
      "Zivra Configuration Error - Invalid Application Data Location|Application Data Location must be a local "
      "directory; network locations are not permitted. Specified:\n\n -datalocation //fileserver/share",
      {} },
    { "network_location_backslashes",
      { "init", "--gui", "--", "-datalocation", "\\\\fileserver\\share" },
      255,
      "Zivra Configuration Error - Invalid Application Data Location|",
      {} },
    { "missing_folder",
      { "init", "--gui", "--", "-datalocation", "%HOME%/nowhere" },
      255,
      "Zivra Configuration Error - Can't Access Application Data|Application Data Location must be an existing "
      "writable directory. Specified:\n\n -datalocation %HOME%/nowhere",
      {} },
    { "file_is_no_folder",
      { "init", "--gui", "--", "-datalocation", "%HOME%/enterprise.cfg" },
      255,
      "Zivra Configuration Error - Can't Access Application Data|",
      {} },
    { "missing_config_file",
      { "init", "--gui", "--client", "2", "--", "-configfile", "%HOME%/none.cfg" },
      255,
      "Zivra Configuration Error - Can't Access Configuration FIle|Zivra Configuration file cannot be found. "
      "Specified:\n\n -configfile %HOME%/none.cfg",
      {} },
    // As in the real start-up, no application object exists before init:
    // the runtime makes one for the box.
    { "box_without_application_object",
      { "init", "--watch-late", "--", "-datalocation", "%HOME%/nowhere" },
      255,
      "Zivra Configuration Error - Can't Access Application Data|",
      {} },
    { "data_folder_used",
      { "init", "--gui", "--app", "Pro", "--", "-datalocation", "%HOME%/folder" },
      0,
      {},
      [](const ZivraTest::CliResult &r, const QString &home) {
          EXPECT_EQ(r.value(QStringLiteral("clientDBPath")), home + QStringLiteral("/folder/Zivra/Pro"));
          EXPECT_EQ(r.value(QStringLiteral("filesDir")), home + QStringLiteral("/folder/Zivra/Pro/"));
          EXPECT_TRUE(r.err.contains(QStringLiteral("DATA DIRECTORY: ") + home + QStringLiteral("/folder/Zivra/Pro")));
      } },
    { "data_folder_trailing_slash",
      { "init", "--gui", "--app", "Pro", "--", "-datalocation", "%HOME%/folder/" },
      0,
      {},
      [](const ZivraTest::CliResult &r, const QString &home) {
          EXPECT_EQ(r.value(QStringLiteral("clientDBPath")), home + QStringLiteral("/folder/Zivra/Pro"));
      } },
    { "empty_data_folder_ignored",
      { "init", "--gui", "--", "-datalocation", "" },
      0,
      {},
      [](const ZivraTest::CliResult &r, const QString &home) {
          EXPECT_TRUE(r.err.contains(QStringLiteral("Invalid syntax for -datalocation, missing <dirPath>, ignoring.")));
          EXPECT_TRUE(r.value(QStringLiteral("filesDir")).startsWith(home + QStringLiteral("/data/")))
              << r.value(QStringLiteral("filesDir")).toStdString();
      } },
    { "config_file_kept",
      { "init", "--gui", "--client", "2", "--", "-configfile", "%HOME%/enterprise.cfg" },
      0,
      {},
      [](const ZivraTest::CliResult &r, const QString &home) {
          EXPECT_EQ(r.value(QStringLiteral("configFilePath")), home + QStringLiteral("/enterprise.cfg"));
      } },
    { "empty_config_file_ignored",
      { "init", "--gui", "--client", "2", "--", "-configfile", "" },
      0,
      {},
      [](const ZivraTest::CliResult &r, const QString &) {
          EXPECT_TRUE(r.err.contains(QStringLiteral("Invalid syntax for -configfile, missing <filePath>, ignoring.")));
      } },
    { "test_user_renames_database",
      { "init", "--", "-user", "bob", "-nocrypt" },
      0,
      {},
      [](const ZivraTest::CliResult &r, const QString &) {
          EXPECT_TRUE(r.value(QStringLiteral("dbName")).endsWith(QStringLiteral(".bob")))
              << r.value(QStringLiteral("dbName")).toStdString();
          EXPECT_EQ(r.value(QStringLiteral("encryptedDB")), QStringLiteral("0"));
      } },
    { "base_url_outside_production",
      { "init", "--", "-baseURL", "https://127.0.0.1:9443/" },
      0,
      {},
      [](const ZivraTest::CliResult &r, const QString &) {
          EXPECT_EQ(r.value(QStringLiteral("baseURL")), QStringLiteral("https://127.0.0.1:9443//117/src"));
          EXPECT_EQ(r.value(QStringLiteral("dirSearchBaseURL")), QStringLiteral("https://127.0.0.1:9443/"));
          EXPECT_EQ(r.value(QStringLiteral("globalLookupURL")), QStringLiteral("https://127.0.0.1:9443/"));
      } },
    { "base_url_in_production_environment",
      { "init", "--", "-baseURL", "https://127.0.0.1:9443", "-environment", "production" },
      0,
      {},
      [](const ZivraTest::CliResult &r, const QString &) {
          EXPECT_EQ(r.value(QStringLiteral("baseURL")), QStringLiteral("https://api.invalid/117/src"));
          EXPECT_EQ(r.value(QStringLiteral("dirSearchBaseURL")), QStringLiteral("https://dir.invalid"));
          EXPECT_EQ(r.value(QStringLiteral("globalLookupURL")), QStringLiteral("https://lookup.invalid"));
          EXPECT_EQ(r.value(QStringLiteral("environmentText")), QStringLiteral("PRODUCTION"));
      } },
    { "enterprise_user_pattern",
      { "init", "--client", "2" },
      0,
      {},
      [](const ZivraTest::CliResult &r, const QString &) {
          EXPECT_EQ(r.value(QStringLiteral("userPattern")),
                    QStringLiteral("^[\\p{L}\\p{M}\\p{N}][\\p{L}\\p{M}\\p{N}\\.\\-_]{0,126}[\\p{L}\\p{M}\\p{N}]$"));
          EXPECT_EQ(r.value(QStringLiteral("clientTypeText")), QStringLiteral("ENTERPRISE"));
      } },
    { "keys_production_messenger",
      { "init", "--production", "--client", "0" },
      0,
      {},
      [](const ZivraTest::CliResult &r, const QString &) {
          EXPECT_EQ(r.value(QStringLiteral("keyExpirations")), QStringLiteral("3600,604800,3600"));
          EXPECT_EQ(r.value(QStringLiteral("profiling")), QStringLiteral("0"));
          EXPECT_EQ(r.value(QStringLiteral("proxyAttempts")), QStringLiteral("0"));
      } },
    { "keys_production_professional",
      { "init", "--production", "--client", "1" },
      0,
      {},
      [](const ZivraTest::CliResult &r, const QString &) {
          EXPECT_EQ(r.value(QStringLiteral("keyExpirations")), QStringLiteral("86400,604800,86400"));
      } },
    { "keys_production_environment_option",
      { "init", "--client", "2", "--", "-environment", "production" },
      0,
      {},
      [](const ZivraTest::CliResult &r, const QString &) {
          EXPECT_EQ(r.value(QStringLiteral("keyExpirations")), QStringLiteral("86400,604800,86400"));
          EXPECT_EQ(r.value(QStringLiteral("profiling")), QStringLiteral("0"));
      } },
    { "keys_outside_production",
      { "init", "--client", "1" },
      0,
      {},
      [](const ZivraTest::CliResult &r, const QString &) {
          EXPECT_EQ(r.value(QStringLiteral("keyExpirations")), QStringLiteral("3600,3600,3600"));
          EXPECT_EQ(r.value(QStringLiteral("profiling")), QStringLiteral("1"));
          EXPECT_EQ(r.value(QStringLiteral("proxyAttempts")), QStringLiteral("0"));
      } },
    { "default_user_pattern",
      { "init", "--client", "0" },
      0,
      {},
      [](const ZivraTest::CliResult &r, const QString &) {
          EXPECT_EQ(r.value(QStringLiteral("userPattern")),
                    QStringLiteral("^[\\p{L}\\p{M}][\\p{L}\\p{N}\\p{M}]{3,14}$"));
          EXPECT_EQ(r.value(QStringLiteral("clientTypeText")), QStringLiteral("MESSENGER"));
          EXPECT_EQ(r.value(QStringLiteral("environmentText")), QStringLiteral("ALPHA"));
      } },
};

INSTANTIATE_TEST_SUITE_P(CommandLine, DataFolderOptions, ::testing::ValuesIn(kInitCases),
                         [](const ::testing::TestParamInfo<InitCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The option-state log.

TEST(OptionStateLog, DevelopmentBuildListsEveryOption)
{
    resetOptionState();
    ZivraRuntime::m_environmentArg = true;
    ZivraRuntime::m_envTypeValue = QStringLiteral("gamma");
    ZivraRuntime::m_headlessDebugPort = 9222;
    ZivraRuntime::m_dbEncrypt = false;
    ZivraRuntime::m_cDump = true;
    ZivraRuntime::m_cDumpVgroupId = QStringLiteral("vg7");
    ZivraRuntime::m_userCapTest = true;
    ZivraRuntime::m_userCapTestSize = 12;
    ZivraRuntime::m_dataLocation = true;
    ZivraRuntime::m_dataLocationPath = QStringLiteral("/srv/data");
    ZivraRuntime::m_deeplink = QStringLiteral("zivra://x");

    ZivraTest::LogCapture log;
    ZivraRuntime::showOptions(ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, QStringLiteral("Zivra"), QStringLiteral("6.7"),
                              false);

    const QString expected = QStringLiteral("Info: OPTION STATES: Zivra 6.7"
                                            "\n\tIgnore Path:\t\tfalse"
                                            "\n\tEnvironment Override: \ttrue\t environmentType = gamma"
                                            "\n\tClientType Override: \tfalse"
                                            "\n\tBaseURL Override: \tfalse"
                                            "\n\tHeadless Test Mode:\tfalse"
                                            "\n\tHeadless Test Port:\ttrue"
                                            "\n\tForce Logging:\t\tfalse"
                                            "\n\tDatabase Encryption:\tfalse"
                                            "\n\tDatabase Dump:\t\tfalse"
                                            "\n\tUser Validation Dump:\tfalse"
                                            "\n\tConvo Dump:\t\ttrue\t convoId = vg7"
                                            "\n\tDebug Syncing Convos:\tfalse"
                                            "\n\tDebug Contact Backup:\tfalse"
                                            "\n\tAudit Messages:\t\tfalse"
                                            "\n\tUser Account Test: \tfalse"
                                            "\n\tUser Capacity Test:\ttrue\t numUsers = 12"
                                            "\n\tData Location:\t\ttrue\t path = /srv/data"
                                            "\n\tDisable Keychain:\tfalse"
                                            "\n\tConfiguration File:\t\tfalse"
                                            "\n\tDeeplink:\tzivra://x");
    const QStringList lines = log.matching(QStringLiteral("OPTION STATES:"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.first(), expected);
}

TEST(OptionStateLog, ProductionRedactsTheDataFolder)
{
    struct Row
    {
        ZivraRuntime::ZivraClientType clientType;
        bool configGiven;
        QString expected;
    };
    const Row rows[] = {
        { ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, false,
          QStringLiteral("Info: OPTION STATES: Zivra 6.7\n\tForce Logging:\t\ttrue"
                         "\n\tData Location:\t\ttrue\t path = <redacted>") },
        { ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE, true,
          QStringLiteral("Info: OPTION STATES: Zivra 6.7\n\tForce Logging:\t\ttrue"
                         "\n\tData Location:\t\ttrue\t path = <redacted>"
                         "\n\tConfiguration File:\t\ttrue\t filepath = /etc/z.cfg") },
    };
    for (const Row &row : rows) {
        resetOptionState();
        ZivraRuntime::m_forceLogging = true;
        ZivraRuntime::m_dataLocation = true;
        ZivraRuntime::m_dataLocationPath = QStringLiteral("/Users/alice/secret place");
        ZivraRuntime::m_configFile = row.configGiven;
        ZivraRuntime::m_configFilePath = row.configGiven ? QStringLiteral("/etc/z.cfg") : QString();
        ZivraRuntime::m_deeplink = QStringLiteral("zivra://x");

        ZivraTest::LogCapture log;
        ZivraRuntime::showOptions(row.clientType, QStringLiteral("Zivra"), QStringLiteral("6.7"), true);
        const QStringList lines = log.matching(QStringLiteral("OPTION STATES:"));
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines.first(), row.expected);
        EXPECT_FALSE(log.contains(QStringLiteral("secret place")));
    }
}

} // namespace
