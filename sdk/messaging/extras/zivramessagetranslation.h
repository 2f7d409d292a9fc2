#pragma once

#include <QReadWriteLock>
#include <QString>

namespace ZivraCore {

// Message translation; the target language is process-wide.
class ZivraMessageTranslation
{
public:
    static void setTargetLanguage(const QString &language);
    static QString targetLanguage();

private:
    static QReadWriteLock s_lock;
    static QString s_targetLanguage;
};

} // namespace ZivraCore
