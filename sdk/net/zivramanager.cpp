#include "net/zivramanager.h"

ZivraManager::ZivraManager() = default;

ZivraManager::~ZivraManager() = default;
