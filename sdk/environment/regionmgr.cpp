#include "environment/regionmgr.h"

RegionMgr::RegionMgr(QObject *parent)
    : QObject(parent)
{
    // The region table is filled from the network configuration once the
    // region service provides one; until then there are no regions.
}

RegionMgr::~RegionMgr() = default;
