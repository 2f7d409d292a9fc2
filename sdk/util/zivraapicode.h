#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

// Server path prefixes; deliberately file-local, one copy per including file.
[[maybe_unused]] static const QString ZIVRA_APIPATH = QStringLiteral("/117/src");
[[maybe_unused]] static const QString ZIVRA_APIPATH_LEGACY = QStringLiteral("/117/src");
[[maybe_unused]] static const QString ZIVRA_APIPATH_V1 = QStringLiteral("/api/v1");

// A server result code, as carried by a reply body or the error-code header.
class ZivraAPICode
{
public:
    ZivraAPICode(int code = 0)
        : m_code(code)
    { }

    operator int() const { return m_code; }
    int code() const { return m_code; }

    // The user-facing message of the code; "%1" is replaced by `arg` when
    // `arg` is not empty.
    QString toString(const QString &arg = QString()) const;

    // Parses a decimal code from raw reply bytes; -2 when they are unusable,
    // in which case `*out` is left untouched.
    static ZivraAPICode fromByteArray(QByteArray bytes, int *out = nullptr);

private:
    qint32 m_code;
};

// The code table. Its class name is the translation context of the messages.
class ZivraAPICodeStrings : public QObject
{
    Q_OBJECT

public:
    ZivraAPICodeStrings();

    // The table's message for `code`, else the default message; no
    // substitution.
    QString getZivraAPICodeString(int code) const;

private:
    QMap<qint32, QString> m_table;
    QString m_defaultMessage;
};

// Status of an operation of the cryptography and session layer:
// 1 success, 0 internal error, negative values errors.
class ZivraStatus
{
public:
    ZivraStatus(int status = 0)
        : m_status(status)
    { }

    operator int() const { return m_status; }
    int status() const { return m_status; }

    QString toString() const;

private:
    qint32 m_status;
};

// The status texts. Its class name is the translation context of the texts.
class ZivraStatusStrings : public QObject
{
    Q_OBJECT

public:
    ZivraStatusStrings() = default;

    QString getStatusString(int status) const;
};
