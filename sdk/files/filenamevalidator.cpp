#include "files/filenamevalidator.h"

#include <QStringList>

QString FileNameValidator::getBasicExtension(const QString &fileName)
{
    const QStringList parts = fileName.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return QStringLiteral("NONE");
    return parts.last().toUpper();
}
