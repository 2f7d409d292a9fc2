#include "metrics/websocketlatencymetric.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

const QString Zivra_Websocket_Latency = QStringLiteral("Zivra_Websocket_Latency");

WebsocketLatencyMetric::WebsocketLatencyMetric(QObject *parent)
    : QObject(parent)
{ }

QString WebsocketLatencyMetric::createTableWebsocketLatency()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (timestamp INTEGER PRIMARY KEY, latency INTEGER, "
                          "processed INTEGER);")
        .arg(Zivra_Websocket_Latency);
}

QString WebsocketLatencyMetric::insertQueryWebsocketLatency(qint64 timeStamp, int latency) const
{
    return QStringLiteral("INSERT INTO %1 (timestamp, latency, processed) VALUES ").arg(Zivra_Websocket_Latency)
        + QStringLiteral("('%1', %2, 0);").arg(timeStamp).arg(latency);
}

QString WebsocketLatencyMetric::readQueryWebsocketLatency() const
{
    return QStringLiteral("SELECT timestamp, latency FROM %1 WHERE processed = 0 ORDER BY timestamp ASC;")
        .arg(Zivra_Websocket_Latency);
}

QString WebsocketLatencyMetric::updateQueryWebsocketLatency(qint64 timestamp) const
{
    return QStringLiteral("UPDATE %1 SET processed = 1 WHERE processed = 0 AND timestamp <= %2;")
        .arg(Zivra_Websocket_Latency)
        .arg(timestamp);
}

QString WebsocketLatencyMetric::deleteQueryWebsocketLatency(int n) const
{
    if (n == 0)
        return QStringLiteral("DELETE FROM %1 WHERE processed = 1;").arg(Zivra_Websocket_Latency);
    const qint64 horizon = QDateTime::currentMSecsSinceEpoch() - qint64(n) * 1440000;
    return QStringLiteral("DELETE FROM %1 WHERE processed = 1 AND timestamp <= %2;")
        .arg(Zivra_Websocket_Latency)
        .arg(horizon);
}

quint8 WebsocketLatencyMetric::mathLogFunction(int latency)
{
    const double l = std::max(latency, 0);
    const double value = std::round(std::log(1.0 + l / 25.0) / std::log(1.04));
    return static_cast<quint8>(std::min(value, 255.0));
}
