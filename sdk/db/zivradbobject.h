#pragma once

#include <QObject>

// Base of every persisted object. A row id of -1 means "never saved".
class ZivraDBObject : public QObject
{
    Q_OBJECT

public:
    explicit ZivraDBObject(QObject *parent = nullptr);
    ~ZivraDBObject() override;

    // Base rule: false for a deleted object, or for one that has a row id
    // and is not modified; true otherwise (the subclass then writes).
    virtual bool save();
    virtual void dodelete();
    // Marker that every persisted class overrides.
    virtual void ZivraDBObjectBase() { }

    // Deferred deletion: the object is deleted later, never at once.
    void release();

    int getId() const { return m_id; }
    void setId(int id) { m_id = id; }
    bool isModified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }
    bool isDeleted() const { return m_deleted; }
    bool getNotify() const { return m_notify; }
    void setNotify(bool notify) { m_notify = notify; }

protected:
    int m_id = -1;
    bool m_modified = false;
    bool m_deleted = false;
    bool m_notify = true;
};
