#pragma once

#include <QObject>

namespace ZivraCore {

class ZivraSession;

// The guard manager: the guard-level defaults and the signed-in user's own
// security level.
class ZivraGuardMgr : public QObject
{
    Q_OBJECT

public:
    explicit ZivraGuardMgr(QObject *parent = nullptr);
    ~ZivraGuardMgr() override;

    // Recomputes the signed-in user's own security level from the guard
    // configuration.
    void updateSelfSecurityLevelId(ZivraSession *session);

    // -1 while not computed.
    int selfSecurityLevelId() const { return m_selfSecurityLevelId; }

private:
    int m_selfSecurityLevelId = -1;
};

} // namespace ZivraCore
