#include "util/zivraerror.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include "db/zivradbadapter.h"
#include "keys/zivracryptointerface.h"
#include "keys/zivrasession.h"

namespace ZivraCore {

QString ZivraError::m_insertQueryStr;
QString ZivraError::m_updateQueryStr;

namespace {

QString placeholder(const QString &column)
{
    return QLatin1Char(':') + column;
}

} // namespace

ZivraError::ZivraError(ZivraSession *session, int id)
    : m_session(session)
{
    if (id == -1)
        return;

    QMutexLocker locker(&ZivraDBAdapter::m_lock);
    QSqlQuery query;
    if (!ZivraDBAdapter::buildRetrieveErrorQuery(query, id) || !query.exec())
        return;
    const ZivraDBAdapter::ErrorIndexes columns(query.record());
    if (query.next()) {
        m_id = query.value(columns.id).toInt();
        m_stringSec = query.value(columns.stringSec).toByteArray();
        m_code = query.value(columns.code).toInt();
        m_userRef = query.value(columns.userRef).toString();
        m_msgRef = query.value(columns.msgRef).toInt();
    }
    query.finish();
}

ZivraError::ZivraError(ZivraSession *session, int code, const QString &text, int msgRef, const QString &userRef)
    : m_code(code)
    , m_text(text)
    , m_userRef(userRef)
    , m_msgRef(msgRef)
    , m_session(session)
{
    m_stringSec = activeSessionEncryptErrorString(m_session, m_text);
    save();
}

ZivraError::~ZivraError() = default;

QString ZivraError::getInsertQueryStr()
{
    QMutexLocker locker(&ZivraDBAdapter::m_lock);
    if (m_insertQueryStr.isEmpty()) {
        m_insertQueryStr =
            QStringLiteral("INSERT INTO Zivra_Error( %1, %2, %3, %4, %5 ) VALUES( :%1, :%2, :%3, :%4, :%5 )")
                .arg(ZivraDBAdapter::Zivra_Error_KEY_id, ZivraDBAdapter::Zivra_Error_KEY_stringSec,
                     ZivraDBAdapter::Zivra_Error_KEY_code, ZivraDBAdapter::Zivra_Error_KEY_usrRef,
                     ZivraDBAdapter::Zivra_Error_KEY_msgRef);
    }
    return m_insertQueryStr;
}

QString ZivraError::getUpdateQueryStr()
{
    QMutexLocker locker(&ZivraDBAdapter::m_lock);
    if (m_updateQueryStr.isEmpty()) {
        m_updateQueryStr = QStringLiteral("UPDATE Zivra_Error SET %2=:%2, %3=:%3, %4=:%4, %5=:%5 WHERE %1=:%1")
                               .arg(ZivraDBAdapter::Zivra_Error_KEY_id, ZivraDBAdapter::Zivra_Error_KEY_stringSec,
                                    ZivraDBAdapter::Zivra_Error_KEY_code, ZivraDBAdapter::Zivra_Error_KEY_usrRef,
                                    ZivraDBAdapter::Zivra_Error_KEY_msgRef);
    }
    return m_updateQueryStr;
}

int ZivraError::getNextId()
{
    QMutexLocker locker(&ZivraDBAdapter::m_lock);
    QSqlQuery query(ZivraDBAdapter::getConnection());
    if (query.exec(QStringLiteral("SELECT MAX(_id) from Zivra_Error")) && query.next())
        return query.value(0).toInt() + 1;
    return 1;
}

bool ZivraError::save()
{
    if (m_msgRef <= 0 && m_userRef.isEmpty()) {
        qWarning() << "ZivraError save failure: incomplete data";
        return false;
    }
    if (!ZivraDBObject::save())
        return false;

    QMutexLocker locker(&ZivraDBAdapter::m_lock);
    const bool isNew = m_id == -1;
    QSqlQuery query(ZivraDBAdapter::getConnection());
    if (!query.prepare(isNew ? getInsertQueryStr() : getUpdateQueryStr())) {
        qWarning() << (isNew ? "ERROR-ENTRY SAVE: Failed, can't prepare insert query, id="
                             : "ERROR-ENTRY SAVE: Failed, can't prepare update query, id=")
                   << m_id << query.lastError();
        return false;
    }

    if (isNew)
        m_id = getNextId();

    query.bindValue(placeholder(ZivraDBAdapter::Zivra_Error_KEY_id), m_id);
    query.bindValue(placeholder(ZivraDBAdapter::Zivra_Error_KEY_stringSec), m_stringSec);
    query.bindValue(placeholder(ZivraDBAdapter::Zivra_Error_KEY_code), m_code);
    query.bindValue(placeholder(ZivraDBAdapter::Zivra_Error_KEY_usrRef),
                    m_userRef.isEmpty() ? QVariant() : QVariant(m_userRef));
    query.bindValue(placeholder(ZivraDBAdapter::Zivra_Error_KEY_msgRef),
                    m_msgRef > 0 ? QVariant(m_msgRef) : QVariant());

    if (!query.exec()) {
        qWarning() << (isNew ? "ERROR-ENTRY SAVE: Failed, NOT inserted id="
                             : "ERROR-ENTRY SAVE: Failed, NOT updated  id=")
                   << m_id << query.lastError();
        ZivraDBAdapter::corruptionCheck(query.lastError());
        // No row was written: stay new, so that a later save inserts it.
        if (isNew)
            m_id = -1;
        return false;
    }
    query.finish();
    m_dirty = false;
    return true;
}

void ZivraError::dodelete()
{
    ZivraDBAdapter::deleteError(m_id);
    ZivraDBObject::dodelete();
}

QString ZivraError::getErrString()
{
    if (m_text.isEmpty())
        m_text = activeSessionDecryptErrorString(m_session, m_stringSec);
    return m_text;
}

QByteArray ZivraError::activeSessionEncryptErrorString(ZivraSession *session, const QString &text)
{
    if (!session || !ZivraSession::_ctx) {
        qWarning() << "ZivraError::activeSessionEncryptErrorString: crypto context torn down (session closing).";
        return QByteArray();
    }
    return ZivraCryptoInterface::encryptLocalString(ZivraSession::_ctx, text);
}

QString ZivraError::activeSessionDecryptErrorString(ZivraSession *session, const QByteArray &data)
{
    if (!session || !ZivraSession::_ctx) {
        qWarning() << "ZivraError::activeSessionDecryptErrorString: crypto context torn down (session closing).";
        return QString();
    }
    return ZivraCryptoInterface::decryptLocalString(data, ZivraSession::_ctx);
}

} // namespace ZivraCore
