#include "net/zivragetqrcode.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

ZivraGetQRCode::ZivraGetQRCode(ZivraCore::ZivraSession *session, qint64 callerTag)
    : ZivraRequestContext(ReqGetQrCode, callerTag, session)
{ }

ZivraGetQRCode::~ZivraGetQRCode() = default;

bool ZivraGetQRCode::extractJSON(const QJsonObject &json)
{
    m_secret = json.value(QStringLiteral("secret")).toString();
    if (m_secret.isEmpty())
        qDebug() << typeName() + QStringLiteral(": Request Warning. QR code secret is empty.");
    return true;
}

void ZivraGetQRCode::processResponse()
{
    const QJsonDocument document = QJsonDocument::fromJson(m_replyData);
    if (document.isObject())
        extractJSON(document.object());
    emit signalRequestCompleted(this);
}

bool ZivraGetQRCode::processAbort(bool noRetry)
{
    Q_UNUSED(noRetry)
    emit signalRequestCompleted(this);
    return true;
}
