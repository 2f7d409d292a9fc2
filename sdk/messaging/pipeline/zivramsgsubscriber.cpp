#include "messaging/pipeline/zivramsgsubscriber.h"

#include <QDebug>

ZivraMsgSubscriber::ZivraMsgSubscriber(QObject *parent)
    : QObject(parent)
{ }

ZivraMsgSubscriber::~ZivraMsgSubscriber() = default;

void ZivraMsgSubscriber::enableQueuedRecoveryRequests()
{
    qDebug("Enabling queuing of recovery requests");
    m_queueRecoveryRequests.store(true);
}

bool ZivraMsgSubscriber::processMessage(ZivraCore::ZivraSession *session, ZivraCore::ZivraInbox *msg)
{
    Q_UNUSED(session)
    Q_UNUSED(msg)
    return false;
}
