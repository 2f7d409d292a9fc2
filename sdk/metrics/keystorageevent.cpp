#include "metrics/keystorageevent.h"

int KeyStorageEvent::mapErrorCode(int keyStorageError)
{
    if (keyStorageError == 0)
        return ErrorCodeNone;
    if (keyStorageError >= 1 && keyStorageError <= 5)
        return keyStorageError;
    return 5;
}
