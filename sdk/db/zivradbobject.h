#pragma once

#include <QObject>
#include <QtGlobal>

// Base of every object kept as a row of the account database. Objects that
// the UI or other threads may still point at are never deleted directly:
// release() hands them to the reaper, which deletes them a minute later.
class ZivraDBObject : public QObject
{
    Q_OBJECT

public:
    explicit ZivraDBObject(QObject *parent = nullptr);
    ~ZivraDBObject() override;

    // Whether a save is due: never for a deleted object, always for one
    // that was never stored, otherwise when it is dirty. Writes nothing.
    virtual bool save();
    // Only makes the class abstract; concrete classes give an empty body.
    virtual void ZivraDBObjectBase() = 0;

    void dodelete();
    // Deferred deletion; any thread, any number of times.
    void release();

    int getId() const { return m_id; }
    void setId(int id) { m_id = id; }
    bool isModified() const { return m_dirty; }
    void setModified(bool modified) { m_dirty = modified; }
    bool isDeleted() const { return m_deleted; }
    bool getNotify() const { return m_notify; }
    void setNotify(bool notify) { m_notify = notify; }

    // Seconds since the epoch as the reaper reads them; the wall clock
    // unless replaced (tests move time with it). Null restores the default.
    using ReaperClock = qint64 (*)();
    static void setReaperClock(ReaperClock clock);

protected:
    bool m_dirty = false;
    bool m_saveEnabled = true;
    bool m_notify = true;
    int m_id = -1;
    bool m_deleted = false;
    qint64 m_reapTime = 0; // 0: not released
};
