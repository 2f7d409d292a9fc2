#include "net/zivrasocketrequestcontext.h"

ZivraSocketRequestContext::ZivraSocketRequestContext(RequestType type, qint64 callerTag)
    : ZivraRequestContext(type, callerTag, nullptr)
{
    m_isSocket = true;
}

ZivraSocketRequestContext::~ZivraSocketRequestContext() = default;

void ZivraSocketRequestContext::slotOpenSession() { }
