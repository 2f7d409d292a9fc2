// Every RFC 9420 wire structure.
#pragma once

#include "mls/messages/framing.h"
#include "mls/messages/refs.h"
