#pragma once

#include <QSqlDriverPlugin>

// Provides the encrypted SQLite driver under the key "QSQLCIPHER_ZIVRA".
// Linked into the client library as a static plugin, so Qt's SQL layer
// finds it as soon as the library is loaded.
class QSQLCipherDriverPlugin : public QSqlDriverPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QSqlDriverFactoryInterface" FILE "qsqlcipherdriverplugin.json")

public:
    static constexpr QLatin1StringView driverKey{"QSQLCIPHER_ZIVRA"};

    QSqlDriver *create(const QString &key) override;
};
