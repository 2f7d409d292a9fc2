#include "app/qsqlcipherdriverplugin.h"

#include "app/qsqlitedriver.h"

#include <QtPlugin>

QSqlDriver *QSQLCipherDriverPlugin::create(const QString &key)
{
    // The key is matched exactly; QSqlDatabase owns the driver.
    if (key == driverKey)
        return new QSQLiteDriver();
    return nullptr;
}

// Register the plugin with Qt's static-plugin registry when the library loads.
Q_IMPORT_PLUGIN(QSQLCipherDriverPlugin)
