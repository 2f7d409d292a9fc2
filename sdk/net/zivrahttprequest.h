#pragma once

#include <QByteArray>
#include <QHttpMultiPart>
#include <QMap>
#include <QString>
#include <QUrl>

// Body and addressing of one request: a multipart form (the object itself)
// or a raw body, its URL, the kind of HTTP call and extra raw headers.
class ZivraHttpRequest : public QHttpMultiPart
{
    Q_OBJECT

public:
    enum ReqType : qint32 {
        MultipartPost = 0, // POST of the multipart body
        JsonPost = 1, // POST of m_payload, Content-Type application/json
        Get = 2,
        ServicePost = 3, // cloud-service POST of the context's raw body
        ServiceGet = 4, // cloud-service GET of the context's URL
        ServicePut = 5, // cloud-service PUT of the context's raw body
    };
    Q_ENUM(ReqType)

    explicit ZivraHttpRequest(QHttpMultiPart::ContentType contentType = QHttpMultiPart::FormDataType,
                              ReqType reqType = MultipartPost);
    ~ZivraHttpRequest() override;

    // A text/plain form field.
    void addStringParameters(const QString &name, const QString &value);
    // A binary form field.
    void addByteArrayData(const QString &name, const QByteArray &data);
    // A JSON part without Content-Disposition.
    void addBody(const QByteArray &data);

    QMap<QString, QString> m_rawHeaders;
    QUrl m_requestUrl;
    ReqType m_httpReqType = MultipartPost;
    QByteArray m_payload;
};
