#include "messaging/extras/zivramessagetranslation.h"

namespace ZivraCore {

QReadWriteLock ZivraMessageTranslation::s_lock;
QString ZivraMessageTranslation::s_targetLanguage;

void ZivraMessageTranslation::setTargetLanguage(const QString &language)
{
    QWriteLocker locker(&s_lock);
    s_targetLanguage = language;
}

QString ZivraMessageTranslation::targetLanguage()
{
    QReadLocker locker(&s_lock);
    return s_targetLanguage;
}

} // namespace ZivraCore
