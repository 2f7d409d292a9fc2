#include "messaging/messages/zivramessageresendmgr.h"

ZivraMessageResendMgr::ZivraMessageResendMgr(QObject *parent)
    : QObject(parent)
{ }

ZivraMessageResendMgr::~ZivraMessageResendMgr() = default;
