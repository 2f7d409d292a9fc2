#pragma once

#include <QObject>
#include <QString>

// The latency table of the metrics database: timestamp (INTEGER PRIMARY KEY,
// ms since the epoch), latency (INTEGER, ms), processed (INTEGER, 0 or 1).
extern const QString Zivra_Websocket_Latency;

// Builds the statements of the latency table. Every value that goes into a
// statement is a number.
class WebsocketLatencyMetric : public QObject
{
    Q_OBJECT

public:
    explicit WebsocketLatencyMetric(QObject *parent = nullptr);

    static QString createTableWebsocketLatency();
    QString insertQueryWebsocketLatency(qint64 timeStamp, int latency) const;
    // Unreported samples, oldest first.
    QString readQueryWebsocketLatency() const;
    // Marks unreported samples up to and including `timestamp` as reported.
    QString updateQueryWebsocketLatency(qint64 timestamp) const;
    // n != 0: reported samples not later than now - n x 1440000 ms;
    // n == 0: every reported sample.
    QString deleteQueryWebsocketLatency(int n) const;

    // round(ln(1 + L / 25) / ln 1.04), halves away from zero; latencies past
    // about 562 s give 255 rather than wrapping round to small values.
    static quint8 mathLogFunction(int latency);
};
