#include "db/zivradbobject.h"

ZivraDBObject::ZivraDBObject(QObject *parent)
    : QObject(parent)
{ }

ZivraDBObject::~ZivraDBObject() = default;

bool ZivraDBObject::save()
{
    if (m_deleted)
        return false;
    if (m_id != -1 && !m_modified)
        return false;
    return true;
}

void ZivraDBObject::dodelete()
{
    m_deleted = true;
}

void ZivraDBObject::release()
{
    deleteLater();
}
