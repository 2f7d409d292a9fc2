#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

// What the switchboard knows of one received frame besides its bytes.
struct ZivraSwitchboardMetadata
{
    qint64 seqNumber = 0;
    QString messageId;
    qint64 timestamp = 0;
    qint64 microSecs = 0;
    qint64 readTimestamp = 0;
    QString vGroupId;
    QString fromUname;
    QString fromAppId;
};

Q_DECLARE_METATYPE(ZivraSwitchboardMetadata)
