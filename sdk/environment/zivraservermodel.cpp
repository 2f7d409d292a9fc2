#include "environment/zivraservermodel.h"

#include "environment/environmentmgr.h"
#include "environment/zivralogger.h"
#include "environment/zivraservercheckcontext.h"
#include "keys/zivrasession.h"
#include "onboarding/zivradashboarddata.h"
#include "runtime/zivraruntime.h"
#include "sdk/zivraclientsdk.h"
#include "sdk/zivraclientsdkabstractui.h"
#include "sdk/zivraclientsdkprivate.h"
#include "settings/zivraclientsettings.h"
#include "settings/zivranetworkservers.h"
#include "settings/zivranetworksettings.h"
#include "settings/zivrasettings.h"
#include "tunnel/zivraproxymgr.h"

#include <QDebug>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

using ZivraCore::ZivraRuntime;

namespace {

const QString kDefaultPort = QStringLiteral(":443");

// The address as an https base URL: a bare host gets the scheme, a scheme
// written in any case is accepted as https, anything else is refused (empty).
QString httpsAddress(const QString &typed)
{
    QString address = typed.trimmed();
    const int separator = address.indexOf(QLatin1String("://"));
    if (separator < 0) {
        address.prepend(QStringLiteral("https://"));
    } else {
        if (address.left(separator).compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
            return QString();
        address = QStringLiteral("https") + address.mid(separator);
    }
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return QString();
    return address;
}

} // namespace

ZivraServerModel::ZivraServerModel(ZivraClientSdkPrivate *sdk, ZivraClientSDKAbstractUI *ui)
    : QAbstractListModel(sdk)
    , m_sdk(sdk)
    , m_ui(ui)
{ }

ZivraServerModel::~ZivraServerModel()
{
    clearModel();
}

// ------------------------------------------------------------------ properties

QString ZivraServerModel::currentHost() const
{
    if (!m_sdk)
        return QString();
    ZivraNetworkSettings *network = m_sdk->networkSettings();
    return network ? network->server() : QString();
}

void ZivraServerModel::setCurrentHost(const QString &host)
{
    if (!m_sdk)
        return;
    if (ZivraNetworkSettings *network = m_sdk->networkSettings())
        network->updateServer(host);
    emit currentHostChanged();
}

void ZivraServerModel::setCurrentHostStatus(ZivraServerItem::ServerStatus status)
{
    if (status == m_currentHostStatus)
        return;
    m_currentHostStatus = status;
    emit currentHostStatusChanged();
}

bool ZivraServerModel::isHoxaProxyConfigured() const
{
    ZivraNetworkServers *servers = m_sdk ? m_sdk->networkServers() : nullptr;
    return servers && !servers->proxyConfigV1().isEmpty();
}

void ZivraServerModel::setIsHoxaProxyConfigured(bool configured)
{
    Q_UNUSED(configured)
    emit isHoxaProxyConfiguredChanged();
}

void ZivraServerModel::setNeedHoxaProxyRestart(bool restart)
{
    m_needHoxaProxyRestart = restart;
    emit needHoxaProxyRestartChanged();
    emit isHoxaProxyConfiguredChanged();
}

// ------------------------------------------------------------------ rows

void ZivraServerModel::loadServers(const QList<QString> &hosts)
{
    removeAll();
    const QString current = currentHost();
    for (const QString &host : hosts) {
        if (!host.isEmpty())
            addItem(host, ZivraServerItem::UNKNOWN_STATUS, host == current, false);
    }
    if (hosts.isEmpty())
        return;
    if (!m_items.isEmpty()) {
        beginInsertRows(QModelIndex(), 0, int(m_items.size()) - 1);
        endInsertRows();
    }
    emit countChanged();
    emit currentHostChanged();
}

void ZivraServerModel::addItem(const QString &host, ZivraServerItem::ServerStatus status, bool configured,
                               bool announce)
{
    QString bare = host;
    bare.remove(kDefaultPort, Qt::CaseSensitive);
    if (findItem(bare))
        return;
    auto *item = new ZivraServerItem(this, bare, status, configured);
    if (configured)
        item->saveCerts();
    if (!announce) {
        m_items.append(item);
        return;
    }
    const int row = int(m_items.size());
    beginInsertRows(QModelIndex(), row, row);
    m_items.append(item);
    endInsertRows();
    emit countChanged();
}

ZivraServerItem *ZivraServerModel::findItem(const QString &host) const
{
    for (ZivraServerItem *item : m_items) {
        if (item->host() == host)
            return item;
    }
    return nullptr;
}

void ZivraServerModel::configureServer(const QString &newHost)
{
    if (ZivraServerItem *current = findItem(currentHost())) {
        current->setConfigured(false);
        const QModelIndex index = indexOfServer(current);
        emit dataChanged(index, index);
    }
    if (ZivraServerItem *chosen = findItem(newHost)) {
        chosen->setConfigured(true);
        const QModelIndex index = indexOfServer(chosen);
        emit dataChanged(index, index);
    }
}

void ZivraServerModel::removeAll()
{
    if (m_items.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, int(m_items.size()) - 1);
    const QList<ZivraServerItem *> removed = m_items;
    m_items.clear();
    endRemoveRows();
    emit countChanged();
    for (ZivraServerItem *item : removed)
        item->deleteLater();
}

void ZivraServerModel::clearModel()
{
    removeAll();
    m_currentHostStatus = ZivraServerItem::UNKNOWN_STATUS;
    m_needHoxaProxyRestart = false;
}

void ZivraServerModel::removeItem(int row)
{
    if (row < 0 || row >= m_items.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    ZivraServerItem *item = m_items.takeAt(row);
    endRemoveRows();
    emit countChanged();
    item->deleteLater();
}

void ZivraServerModel::raiseItem(ZivraServerItem *item)
{
    const int row = int(m_items.indexOf(item));
    if (row < 0)
        return;
    if (row > 0 && beginMoveRows(QModelIndex(), row, row, QModelIndex(), 0)) {
        m_items.move(row, 0);
        endMoveRows();
    }
    emit dataChanged(index(0), index(int(m_items.size()) - 1));
}

QModelIndex ZivraServerModel::indexOfServer(ZivraServerItem *item) const
{
    const int row = int(m_items.indexOf(item));
    return row < 0 ? QModelIndex() : index(row);
}

int ZivraServerModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant ZivraServerModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_items.size())
        return QVariant();
    const ZivraServerItem *item = m_items.at(index.row());
    switch (role) {
    case HostRole:
    case HostAliasRole:
        return item->host();
    case StatusRole:
        return int(item->status());
    case ConfiguredRole:
        return item->configured();
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> ZivraServerModel::roleNames() const
{
    return { { HostRole, "host" }, { StatusRole, "status" }, { ConfiguredRole, "configured" } };
}

// ------------------------------------------------------------------ switching hosts

void ZivraServerModel::applyServerSettings(const QString &host, bool refresh)
{
    if (host.isEmpty()) {
        qDebug() << "NETWORK SERVER MODEL: Error, empty host provided";
        return;
    }
    qInfo().noquote() << "NETWORK SERVER MODEL: Network Refresh, changing server to: " + ZivraLogger::redacted(host);
    configureServer(host);
    if (m_sdk) {
        if (ZivraNetworkSettings *network = m_sdk->networkSettings())
            network->updateServer(host);
        emit currentHostChanged();
    }
    if (m_currentHostStatus != ZivraServerItem::UNKNOWN_STATUS) {
        m_currentHostStatus = ZivraServerItem::UNKNOWN_STATUS;
        emit currentHostStatusChanged();
    }
    applyCertSettings(refresh);
}

void ZivraServerModel::applyCertSettings(bool refresh)
{
    ZivraNetworkSettings *network = m_sdk ? m_sdk->networkSettings() : nullptr;
    ZivraServerItem *current = findItem(currentHost());
    if (current && !current->certificates().isEmpty()) {
        if (network)
            network->updateCertificates(current->certificates());
    } else if (m_sdk) {
        ZivraNetworkServers *servers = m_sdk->networkServers();
        if (network && servers)
            network->updateCertificates(servers->certificates());
    }
    if (refresh)
        refreshNetworkConfig();
}

void ZivraServerModel::refreshNetworkConfig()
{
    ZivraNetworkSettings *network = m_sdk ? m_sdk->networkSettings() : nullptr;
    const QSharedPointer<EnvironmentMgr> env = ZivraRuntime::getEnvironmentMgr();
    if (network && env)
        env->refreshNetworkConfig(*network);
}

void ZivraServerModel::selectServer(const QString &host, bool updateNetworkState, bool resetNetworkOnSuccess)
{
    const QString address = httpsAddress(host);
    if (address.isEmpty()) {
        qWarning().noquote() << "NETWORK SERVER MODEL: Error, not an https server address: "
                + ZivraLogger::redacted(host);
        return;
    }
    applyServerSettings(address, false);
    healthCheck(resetNetworkOnSuccess, updateNetworkState);
}

bool ZivraServerModel::selectCert(const QString &cert, bool updateNetworkState)
{
    ZivraNetworkServers *servers = m_sdk ? m_sdk->networkServers() : nullptr;
    if (!servers || !servers->addCertificate(cert))
        return false;
    if (ZivraNetworkSettings *network = m_sdk->networkSettings())
        network->updateCertificates(servers->certificates());
    healthCheck(true, updateNetworkState);
    return true;
}

void ZivraServerModel::forceServer(const QString &host)
{
    if (!m_sdk)
        return;
    m_sdk->stopNetworkServices(1);
    applyServerSettings(host, true);
    setCurrentHostStatus(ZivraServerItem::AVAILABLE);
    if (ZivraDashboardData *dashboard = m_sdk->dashboard())
        dashboard->setIsServerConnected(true, ZivraDashboardData::BannerSourceServerCheck);
    m_sdk->startNetworkServices();
}

QString ZivraServerModel::getRandomServer() const
{
    if (m_items.isEmpty())
        return QString();
    if (m_items.size() == 1)
        return m_items.first()->host();
    const QString current = currentHost();
    QStringList candidates;
    for (const ZivraServerItem *item : m_items) {
        if (item->host() != current)
            candidates << item->host();
    }
    if (candidates.isEmpty())
        return QString();
    if (candidates.size() == 1)
        return candidates.first();
    quint32 draw = QRandomGenerator::global()->generate();
    if (draw >= quint32(candidates.size()))
        draw %= quint32(candidates.size());
    return candidates.at(int(draw));
}

// ------------------------------------------------------------------ health check

void ZivraServerModel::healthCheck(bool resetNetworkOnSuccess, bool updateNetworkState)
{
    if (!m_sdk)
        return;
    QString baseUrl;
    if (!ZivraServerCheckContext::probeTarget(QStringLiteral("SERVER CHECK: application close, aborting request."),
                                              &baseUrl))
        return;
    if (baseUrl.isEmpty()) {
        qInfo() << "SERVER CHECK: Skipping check until login completes";
        return;
    }
    ZivraNetworkSettings *network = m_sdk->networkSettings();
    const QList<QString> certificates = network ? network->certificates() : QList<QString>();
    auto *context = new ZivraServerCheckContext(baseUrl, certificates, 0);
    connect(context, &ZivraServerCheckContext::signalRequestCompleted, this,
            [this, resetNetworkOnSuccess, updateNetworkState](ZivraServerCheckContext *done) {
                onCheckCompleted(done, resetNetworkOnSuccess, updateNetworkState);
            });
    // Released on completion even when the model is gone by then.
    connect(context, &ZivraServerCheckContext::signalRequestCompleted, context, &QObject::deleteLater);
    if (!ZivraRuntime::taskSvcMakeRequest(context, false, 0))
        context->deleteLater();
}

void ZivraServerModel::onCheckCompleted(ZivraServerCheckContext *context, bool resetNetworkOnSuccess,
                                        bool updateNetworkState)
{
    const bool success = context->succeeded();
    setCurrentHostStatus(success ? ZivraServerItem::AVAILABLE : ZivraServerItem::UNAVAILABLE);
    if (updateNetworkState && m_sdk) {
        if (ZivraDashboardData *dashboard = m_sdk->dashboard())
            dashboard->setIsServerConnected(success, ZivraDashboardData::BannerSourceServerCheck);
    }
    if (resetNetworkOnSuccess && m_sdk) {
        m_sdk->stopNetworkServices(1);
        refreshNetworkConfig();
        m_sdk->startNetworkServices();
    }
    context->deleteLater();
}

// ------------------------------------------------------------------ open-access proxy

void ZivraServerModel::setProxy(bool flag, bool forceHoxa)
{
    qDebug() << "setProxy"
             << " : " << (flag ? "true" : "false");
    if (!m_sdk)
        return;
    if (flag)
        m_sdk->appHoxaStartProxyOption(true, forceHoxa, true, this, "slotProxyStartCompleted");
    else
        m_sdk->stopHoxaProxy(true);
}

void ZivraServerModel::slotProxyStartCompleted(bool doHealthCheck, bool forceHoxa, bool restartServices,
                                               bool proxyStarted, const QString &proxyStatusText)
{
    Q_UNUSED(doHealthCheck)
    Q_UNUSED(forceHoxa)
    Q_UNUSED(restartServices)
    if (!m_sdk)
        return;
    if (m_ui)
        m_ui->hidePopupMessageBox();
    if (proxyStarted)
        return;
    if (ZivraClientSettings *clientSettings = ZivraClientSettings::instance())
        clientSettings->setEnableHoxaProxy(false);

    const bool configured = isHoxaProxyConfigured();
    QString message = tr("Zivra Open Access could not be started");
    message += configured ? tr(", you may try renabling at a later time. ") : tr(". ");
    message += tr("If problem persists, contact your administrator. ");
    QString detail = proxyStatusText;
    if (detail.isEmpty())
        detail = configured ? tr("Unknown error.") : tr("Proxy configuration is empty.");
    message += tr("<br><br><b>%1</b> %2").arg(tr("HOXA Error:"), detail);

    QString plain = message;
    plain.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    const QJsonObject extras { { QStringLiteral("errorCode"), QStringLiteral("HOXA_PROXY_NOT_STARTED") },
                               { QStringLiteral("message"), plain },
                               { QStringLiteral("forceDialog"), true } };
    if (m_ui)
        m_ui->showMessageBox(
            message, tr("Zivra Open Access Status"), { tr("OK") }, [](int) {}, true, extras);
}

void ZivraServerModel::refreshHoxaProxy(bool clearRestart, bool check)
{
    if (check)
        healthCheck(false, true);
    if (clearRestart) {
        m_needHoxaProxyRestart = false;
        emit needHoxaProxyRestartChanged();
        emit isHoxaProxyConfiguredChanged();
    }
}
