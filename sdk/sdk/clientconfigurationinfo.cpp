#include "sdk/clientconfigurationinfo.h"

QString ClientConfigurationInfo::DefaultURLProtocol;
