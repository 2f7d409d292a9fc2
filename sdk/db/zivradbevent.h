#pragma once

// Told by the database start-up when an upgrade begins creating tables
// (true) and when it has finished (false). Request contexts implement it as
// a second base and turn the call into a signal.
class zivraDBEvent
{
public:
    virtual void raiseDownloadStarted(bool started) = 0;

protected:
    // Owners destroy their concrete class, never through this interface.
    ~zivraDBEvent() = default;
};
