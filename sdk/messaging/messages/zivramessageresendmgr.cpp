#include "messaging/messages/zivramessageresendmgr.h"

ZivraMessageResendMgr::ZivraMessageResendMgr(QObject *parent)
    : QObject(parent)
{ }

ZivraMessageResendMgr::~ZivraMessageResendMgr() = default;

void ZivraMessageResendMgr::startManager(bool userRequested)
{
    Q_UNUSED(userRequested)
    m_running = true;
}

void ZivraMessageResendMgr::shutdownManager(bool userRequested)
{
    Q_UNUSED(userRequested)
    m_running = false;
}
