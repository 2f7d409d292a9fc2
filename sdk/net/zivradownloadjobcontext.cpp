#include "net/zivradownloadjobcontext.h"

ZivraDownloadJobContext::ZivraDownloadJobContext()
    : ZivraJobContext(MsgDownloadJob)
{
    m_elapsed.start();
}

ZivraDownloadJobContext::~ZivraDownloadJobContext() = default;
