#include "onboarding/zivradeeplinkhandler.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileOpenEvent>

ZivraDeepLinkHandler::ZivraDeepLinkHandler(const QString &scheme, QObject *parent)
    : QObject(parent)
    , m_scheme(scheme)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
    qInfo("URL DEEP LINK HANDLER: allocated");
}

ZivraDeepLinkHandler::~ZivraDeepLinkHandler()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool ZivraDeepLinkHandler::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FileOpen) {
        const QUrl url = static_cast<QFileOpenEvent *>(event)->url();
        if (url.scheme().compare(m_scheme, Qt::CaseInsensitive) == 0) {
            handleDeepLink(url);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void ZivraDeepLinkHandler::handleDeepLink(const QUrl &url)
{
    // Only links of our own scheme enter the application.
    if (!url.isValid() || url.scheme().compare(m_scheme, Qt::CaseInsensitive) != 0)
        return;
    emit activate(url);
}
