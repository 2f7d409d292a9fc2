#include "util/zivrautil.h"

#include "keys/zivracryptointerface.h"

QByteArray encryptUserDataNumber(qint64 number, ZivraStatus &status, ZivraCryptoInterfaceContext *ctx)
{
    const QByteArray encrypted = ZivraCryptoInterface::encryptLocalString(ctx, QString::number(number));
    if (!encrypted.isEmpty())
        status = 1;
    return encrypted;
}

qint64 decryptUserDataNumber(const QByteArray &bytes, qint64 defaultNumber, ZivraStatus &status,
                             ZivraCryptoInterfaceContext *ctx)
{
    const QString text = ZivraCryptoInterface::decryptLocalString(bytes, ctx);
    bool ok = false;
    const qint64 number = text.toLongLong(&ok, 10);
    if (!ok)
        return defaultNumber;
    status = 1;
    return number;
}
