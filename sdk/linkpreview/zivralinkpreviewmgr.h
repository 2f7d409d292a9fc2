#pragma once

#include <QObject>

namespace ZivraCore {

// Builds the previews of links in messages. It follows the file-transfer
// service and the edit manager, so it is created after both.
class ZivraLinkPreviewMgr : public QObject
{
    Q_OBJECT

public:
    explicit ZivraLinkPreviewMgr(QObject *parent = nullptr);
    ~ZivraLinkPreviewMgr() override;
};

} // namespace ZivraCore
