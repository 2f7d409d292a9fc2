#include "crypto/keystorage/storageoperationresult.h"

void StorageBackendResult::reset(int side)
{
    backend = side;
    attempted = false;
    succeeded = false;
    errorCode = 0;
    errorString.clear();
}

void StorageOperationResult::reset()
{
    overallSuccess = true;
    keychain.reset(StorageBackendResult::Keychain);
    legacy.reset(StorageBackendResult::Legacy);
    servedFrom = ServedFromNone;
    keychainDurationMs = -1;
}
