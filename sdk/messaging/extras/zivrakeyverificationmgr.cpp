#include "messaging/extras/zivrakeyverificationmgr.h"

#include <QDebug>

namespace ZivraCore {

ZivraKeyVerificationMgr::ZivraKeyVerificationMgr()
    : ZivraMsgSubscriber(nullptr)
{
    qInfo("KEY VERIFICATION MANAGER: Started.");
}

ZivraKeyVerificationMgr::~ZivraKeyVerificationMgr() = default;

} // namespace ZivraCore
