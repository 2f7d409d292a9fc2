#pragma once

#include <QByteArray>
#include <QString>

#include "db/zivradbobject.h"

namespace ZivraCore {

class ZivraSession;

// The stored reason why an outgoing message (or one user of it) failed. The
// text is kept encrypted with the session's local storage key.
class ZivraError : public ZivraDBObject
{
public:
    // Loads the record with that row id; -1 gives an empty record.
    ZivraError(ZivraCore::ZivraSession *session, int id);
    // Creates a record, encrypts the text and saves it at once.
    ZivraError(ZivraCore::ZivraSession *session, int code, const QString &text, int msgRef, const QString &userRef);
    ~ZivraError() override;

    bool save() override;
    void dodelete();
    void ZivraDBObjectBase() override { }

    // The text in the clear, decrypted on first use.
    QString getErrString();
    int getCode() const { return m_code; }
    int getMsgRef() const { return m_msgRef; }
    QString getUserRef() const { return m_userRef; }

    static QByteArray activeSessionEncryptErrorString(ZivraCore::ZivraSession *session, const QString &text);
    static QString activeSessionDecryptErrorString(ZivraCore::ZivraSession *session, const QByteArray &data);

    static int getNextId();
    static QString getInsertQueryStr();
    static QString getUpdateQueryStr();

private:
    int m_code = 0;
    QString m_text;
    QByteArray m_stringSec;
    QString m_userRef;
    int m_msgRef = 0;
    ZivraCore::ZivraSession *m_session = nullptr;

    static QString m_insertQueryStr;
    static QString m_updateQueryStr;
};

} // namespace ZivraCore
