#pragma once

#include <QObject>
#include <QString>

namespace ZivraCore {

// Process-wide announcer of expired messages.
class ZivraDispatch : public QObject
{
    Q_OBJECT

public:
    ZivraDispatch();

    static ZivraDispatch *get();
    static void notifyMessageExpired(QString msgid);

signals:
    void signalMessageExpired(QString msgid);
};

} // namespace ZivraCore
