#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The network-telemetry web-socket event of the metrics envelope (its events
// list, field 111 "networkTelemetryWebSocket").
struct NetworkTelemetryWebSocketEvent
{
    enum EventType : qint32 {
        Unspecified = 0,
        PingPong = 1,
    };

    QString eventId;
    EventType eventType = Unspecified;
    // attributes.startTime: milliseconds since the epoch.
    quint64 startTime = 0;
    // metrics.roundTripLatencies: one compressed byte per sample.
    QByteArray roundTripLatencies;
    // metrics.samplingPeriod: milliseconds.
    qint32 samplingPeriod = 0;
};
