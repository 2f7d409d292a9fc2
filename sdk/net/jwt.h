#pragma once

#include <QString>

class EnvironmentMgr;

// Attestations of the data-retention bot.
class JWT
{
public:
    JWT() = delete;

    // With the environment manager's session: fetches the stored attestation
    // of the bot and uploads a new one when it does not match.
    static bool checkAndUploadAttestation(const QString &botUname, const QString &botKey, EnvironmentMgr *env);
    // Number of checks asked for in this process.
    static int attestationChecks();
};
