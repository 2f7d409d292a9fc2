#include "settings/zivradispatch.h"

#include <QDebug>

namespace ZivraCore {

namespace {
ZivraDispatch s_dispatch;
}

ZivraDispatch::ZivraDispatch() = default;

ZivraDispatch *ZivraDispatch::get()
{
    return &s_dispatch;
}

void ZivraDispatch::notifyMessageExpired(QString msgid)
{
    qDebug() << "Expiring" << msgid;
    emit get()->signalMessageExpired(msgid);
}

} // namespace ZivraCore
