#include "net/zivraprofilejobcontext.h"

#include <QDebug>

ZivraProfileJobContext::ZivraProfileJobContext(const QList<ZivraCore::ZivraUser *> &users, bool contactBackupOnChange)
    : ZivraJobContext(ProfileDownloadJob)
    , m_contactBackupOnChange(contactBackupOnChange)
{
    m_batchSize = DEFAULT_BATCH_SIZE;
    for (ZivraCore::ZivraUser *user : users) {
        if (user)
            m_users.append(user);
    }
    m_total = m_users.size();
    qInfo().noquote()
        << QStringLiteral("USER PROFILE JOB: Prepared get user profile batch, total requests = %1").arg(m_total);
    m_elapsed.start();
}

ZivraProfileJobContext::ZivraProfileJobContext(ZivraCore::ZivraUser *user, bool contactBackupOnChange)
    : ZivraJobContext(ProfileDownloadJob)
    , m_contactBackupOnChange(contactBackupOnChange)
{
    m_batchSize = 1;
    m_total = 1;
    if (user) {
        m_users.append(user);
        qInfo().noquote()
            << QStringLiteral("USER PROFILE JOB: Prepared get user profile batch, total requests = %1").arg(m_total);
        m_elapsed.start();
    }
}

ZivraProfileJobContext::~ZivraProfileJobContext() = default;

QVariant ZivraProfileJobContext::getArg(ZivraSvcArgKey key) const
{
    const auto it = m_args.constFind(key);
    if (it == m_args.cend()) {
        qDebug().noquote() << QStringLiteral("ERROR: Argument does not exist ( id = %1 ).").arg(int(key));
        return QVariant();
    }
    return it.value();
}

bool ZivraProfileJobContext::processAbort(bool noRetry)
{
    Q_UNUSED(noRetry);
    emit signalJobCompleted(this);
    return true;
}
