#pragma once
// The UltraSatan SD-card adapter on the ACSI bus.
#include <functional>

#include "machine/Types.h"

struct StateArchive;

class UltraSatan {
public:
    std::function<i64()> liveClock;
    void serialize(StateArchive&) {}
};
