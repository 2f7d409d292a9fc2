#include "runtime/zivraservicebase.h"

#include <QDateTime>

ZivraServiceBase::ZivraServiceBase(QObject *parent)
    : QObject(parent)
{
    zivraRegisterServiceTypes();
}

ZivraServiceBase::~ZivraServiceBase() = default;

void ZivraServiceBase::setState(ZivraServiceState state)
{
    if (state == ServiceLoggedIn)
        m_downSince = 0;
    else if (m_downSince == 0)
        m_downSince = QDateTime::currentSecsSinceEpoch();
    m_state = state;
}

void ZivraServiceBase::resetWatchdog()
{
    if (m_downSince != 0)
        m_downSince = QDateTime::currentSecsSinceEpoch();
}

qint64 ZivraServiceBase::downSeconds() const
{
    if (m_downSince == 0)
        return 0;
    const qint64 diff = QDateTime::currentSecsSinceEpoch() - m_downSince;
    return diff > 0 ? diff : 0;
}
