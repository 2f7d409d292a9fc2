#include "linkpreview/zivralinkpreviewmgr.h"

namespace ZivraCore {

ZivraLinkPreviewMgr::ZivraLinkPreviewMgr(QObject *parent)
    : QObject(parent)
{ }

ZivraLinkPreviewMgr::~ZivraLinkPreviewMgr() = default;

} // namespace ZivraCore
