#pragma once

#include <QList>
#include <QSslError>

class EnvironmentMgr;

namespace ZivraUtilPrivate {

// The TLS-error filter against a given environment manager (null: no pins).
bool ignoreSslErrors(const QList<QSslError> &errors, const EnvironmentMgr *env);

} // namespace ZivraUtilPrivate
