#include "tunnel/zivraproxymgr.h"

ZivraProxyMgr::ZivraProxyMgr(QObject *parent)
    : QObject(parent)
{ }

ZivraProxyMgr::~ZivraProxyMgr() = default;
