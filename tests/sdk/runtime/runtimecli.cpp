// A small program that drives the runtime's start-up the way the SDK facade
// does, for the paths that end the process. Tests run it with QProcess and
// read what it prints.
//
//   runtimecli <parse|init|startup> [--production] [--client N] [--env N]
//              [--mask M] [--app NAME] [--scheme S] [--gui] [--watch-late]
//              -- <arguments>
//
// The arguments after "--" reach parseOptions as the process's own command
// line (after a program name). With --gui a widget application exists
// before init and every message box is printed as "BOX <title>|<text>" and
// closed, so a refused setting never waits for a click; --watch-late does
// the same for the application object the runtime makes itself.

#include "db/zivradbadapter.h"
#include "environment/environmentmgr.h"
#include "keys/zivraappcontext.h"
#include "messaging/messages/zivrakeypair.h"
#include "net/zivranetworkbase.h"
#include "runtime/zivraruntime.h"
#include "settings/zivranetworkservers.h"
#include "settings/zivrasettings.h"
#include "util/zivrautil.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>

#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

using ZivraCore::ZivraRuntime;

namespace {

void out(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void printParsed()
{
    out(QStringLiteral("PARSED"));
    out(QStringLiteral("clientType=%1").arg(int(ZivraRuntime::m_clientType)));
    out(QStringLiteral("environmentType=%1").arg(int(ZivraRuntime::m_environmentType)));
    out(QStringLiteral("mask=%1").arg(ZivraRuntime::m_runtimeSettingMask));
    out(QStringLiteral("dbEncrypt=%1").arg(ZivraRuntime::m_dbEncrypt));
    out(QStringLiteral("forceLogging=%1").arg(ZivraRuntime::m_forceLogging));
    out(QStringLiteral("deeplink=%1").arg(ZivraRuntime::m_deeplink));
}

// Closes every message box as soon as it shows, after printing it.
void watchMessageBoxes()
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [] {
        const auto widgets = QApplication::topLevelWidgets();
        for (QWidget *widget : widgets) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box || !box->isVisible())
                continue;
            // One line per box: line breaks of the text are shown as "\n".
            QString text = box->text();
            text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
            out(QStringLiteral("BOX %1|%2|icon=%3|buttons=%4")
                    .arg(box->windowTitle(), text)
                    .arg(int(box->icon()))
                    .arg(int(box->standardButtons())));
            box->done(QMessageBox::Ok);
        }
    });
    timer->start();
}

// For a box shown before any application object exists: waits for the one
// the runtime makes, then watches it from its own thread.
void watchLate()
{
    std::thread([] {
        for (int i = 0; i < 6000; ++i) {
            if (QCoreApplication *app = QCoreApplication::instance()) {
                QMetaObject::invokeMethod(
                    app, [] { watchMessageBoxes(); }, Qt::QueuedConnection);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }).detach();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const QString mode = QString::fromUtf8(argv[1]);

    bool production = false;
    bool gui = false;
    int client = ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL;
    int env = -1;
    quint64 mask = 0;
    QString app = QStringLiteral("ZivraTest");
    QString scheme;
    std::vector<char *> passed { argv[0] };

    int i = 2;
    for (; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--production")
            production = true;
        else if (arg == "--gui")
            gui = true;
        else if (arg == "--watch-late")
            watchLate();
        else if (arg == "--client" && i + 1 < argc)
            client = QByteArray(argv[++i]).toInt();
        else if (arg == "--env" && i + 1 < argc)
            env = QByteArray(argv[++i]).toInt();
        else if (arg == "--mask" && i + 1 < argc)
            mask = QByteArray(argv[++i]).toULongLong(nullptr, 0);
        else if (arg == "--app" && i + 1 < argc)
            app = QString::fromUtf8(argv[++i]);
        else if (arg == "--scheme" && i + 1 < argc)
            scheme = QString::fromUtf8(argv[++i]);
        else
            return 2;
    }
    for (; i < argc; ++i)
        passed.push_back(argv[i]);
    passed.push_back(nullptr);

    // Left over from nothing: the runtime's constructor resets it.
    ZivraNetworkBase::m_proxyAttempts = 7;

    // As the facade does before reading the command line.
    ZivraRuntime::m_clientType = ZivraRuntime::ZivraClientType(client);
    ZivraRuntime::m_environmentType = ZivraRuntime::ZivraEnvironmentType(
        env >= 0 ? env : (production ? ZivraRuntime::ZIVRA_ENV_PRODUCTION : ZivraRuntime::ZIVRA_ENV_ALPHA));
    ZivraRuntime::m_runtimeSettingMask = mask;

    ZivraRuntime::parseOptions(int(passed.size()) - 1, passed.data(), ZivraRuntime::m_clientType, app,
                               QStringLiteral("1.2.3"), production);
    printParsed();
    if (mode == QLatin1String("parse"))
        return 0;

    std::unique_ptr<QApplication> application;
    if (gui || mode == QLatin1String("startup")) {
        static int appArgc = 1;
        application = std::make_unique<QApplication>(appArgc, argv);
        if (gui)
            watchMessageBoxes();
    }

    ZivraRuntime::init(ZivraRuntime::m_clientType, QStringLiteral("ZivraOrg"), app,
                       QStringLiteral("https://api.invalid/117/src"), QStringLiteral("https://dir.invalid"), scheme,
                       QStringLiteral("https://lookup.invalid"), ZivraRuntime::m_environmentType,
                       ZivraRuntime::m_clientType, QString(), false);
    out(QStringLiteral("INITIALIZED"));
    out(QStringLiteral("filesDir=%1").arg(ZivraAppContext::getFilesDir()));
    out(QStringLiteral("dbName=%1").arg(ZivraDBAdapter::getDBName()));
    out(QStringLiteral("encryptedDB=%1").arg(ZivraDBAdapter::m_encryptedDB.load()));
    out(QStringLiteral("clientDBPath=%1").arg(ZivraRuntime::m_clientDBPath));
    out(QStringLiteral("configFilePath=%1").arg(ZivraRuntime::m_configFilePath));
    out(QStringLiteral("baseURL=%1").arg(ZivraRuntime::m_baseURL));
    out(QStringLiteral("dirSearchBaseURL=%1").arg(ZivraRuntime::m_dirSearchBaseURL));
    out(QStringLiteral("globalLookupURL=%1").arg(ZivraRuntime::m_globalLookupURL));
    out(QStringLiteral("userPattern=%1").arg(ZivraRuntime::m_userValidationRegEx));
    out(QStringLiteral("clientTypeText=%1").arg(ZivraRuntime::asStringClientType()));
    out(QStringLiteral("environmentText=%1").arg(ZivraRuntime::asStringEnvironmentType()));
    out(QStringLiteral("keyExpirations=%1,%2,%3")
            .arg(ZivraCore::ZivraKeyPair::fallbackKeyExpiration())
            .arg(ZivraCore::ZivraKeyPair::unusedKeyExpiration())
            .arg(ZivraCore::ZivraKeyPair::normalKeyExpiration()));
    out(QStringLiteral("profiling=%1").arg(ZivraUtil::profilingEnabled));
    out(QStringLiteral("proxyAttempts=%1").arg(ZivraNetworkBase::m_proxyAttempts.load()));
    if (mode == QLatin1String("init"))
        return 0;

    ZivraRuntime::initServices();
    auto has = [](const char *name, const void *object) {
        out(QStringLiteral("has.%1=%2").arg(QLatin1String(name)).arg(object ? 1 : 0));
    };
    has("environmentMgr", ZivraRuntime::getEnvironmentMgr().data());
    has("swbSvc", ZivraRuntime::swbSvc());
    has("taskSvc", ZivraRuntime::taskSvc());
    has("msgSvc", ZivraRuntime::msgSvc());
    has("shredderSvc", ZivraRuntime::shredderSvc());
    has("ftSvc", ZivraRuntime::ftSvc());
    has("dsSvc", ZivraRuntime::dsSvc());
    has("dbSvc", ZivraRuntime::dbSvc());
    has("metricSvc", ZivraRuntime::metricSvc());
    has("guardMgr", ZivraRuntime::guardMgr());
    has("regionMgr", ZivraRuntime::getRegionMgr());
    has("roomMgr", ZivraRuntime::getRoomMgr());
    has("convoMgr", ZivraRuntime::getConvoMgr());
    has("keyVerifyMgr", ZivraRuntime::getKeyVerifyMgr());
    has("locationMgr", ZivraRuntime::getLocationMgr());
    has("typingIndicatorMgr", ZivraRuntime::getTypingIndicatorMgr());
    has("editMgr", ZivraRuntime::getEditMgr());
    has("readReceiptMgr", ZivraRuntime::getReadReceiptMgr());
    has("metricsMgr", ZivraRuntime::getMetricsMgr());
    has("audioVideoCtlMgr", ZivraRuntime::getAudioVideoCtlMgr());
    has("userStatusMgr", ZivraRuntime::getUserStatusMgr());
    has("linkPreviewMgr", ZivraRuntime::getLinkPreviewMgr());
    has("hoxaProxyMgr", ZivraRuntime::getHoxaProxyMgr());
    has("deepLinkHandler", ZivraRuntime::deepLinkHandler());
    has("notificationMgr", ZivraRuntime::getNotificationMgr());
    out(QStringLiteral("processMetrics=%1").arg(ZivraRuntime::processMetrics().isEmpty() ? 0 : 1));
    if (ZivraSettings *settings = ZivraSettings::settingsInstance.data())
        out(QStringLiteral("enableProxyRaw=%1").arg(settings->value(QStringLiteral("enableProxy")).toString()));
    if (ZivraNetworkServers *servers = ZivraRuntime::networkServers())
        out(QStringLiteral("serverKeys=%1").arg(servers->allKeys().join(QLatin1Char(','))));

    ZivraRuntime::shutdown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    out(QStringLiteral("SHUTDOWN"));
    return 0;
}
