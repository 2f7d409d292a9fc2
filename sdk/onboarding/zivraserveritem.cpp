#include "onboarding/zivraserveritem.h"

#include "environment/zivraservermodel.h"
#include "sdk/zivraclientsdkprivate.h"
#include "settings/zivranetworksettings.h"

ZivraServerItem::ZivraServerItem(ZivraServerModel *model, const QString &host, ServerStatus status, bool configured)
    : QObject(nullptr)
    , m_model(model)
    , m_host(host)
    , m_status(status)
    , m_configured(configured)
{ }

ZivraServerItem::~ZivraServerItem() = default;

void ZivraServerItem::saveCerts()
{
    ZivraClientSdkPrivate *sdk = ZivraClientSdkPrivate::m_instance.data();
    if (!sdk)
        return;
    if (ZivraNetworkSettings *network = sdk->networkSettings())
        m_certificates = network->certificates();
}
