#pragma once

#include "net/zivrajobcontext.h"

// The message download job (job type 1). The task thread does not run it;
// the message pipeline drives it.
class ZivraDownloadJobContext : public ZivraJobContext
{
    Q_OBJECT

public:
    ZivraDownloadJobContext();
    ~ZivraDownloadJobContext() override;
};
