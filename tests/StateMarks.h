#pragma once
// Where the named places of a written state lie (each block's start, the fields a test changes),
// as the serializers mark them: a test that damages a field finds it by its name, wherever the
// fields before it have moved it.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/StateArchive.h"

using StateMarks = std::map<std::string, size_t, std::less<>>;

// Writes a state through `walk(ar)` and returns its marks, the first of each name.
template <class Walk>
StateMarks stateMarks(Walk walk) {
    std::vector<uint8_t> bytes;
    std::vector<std::pair<std::string_view, size_t>> marks;
    StateArchive ar = StateArchive::writer(bytes);
    ar.marks = &marks;
    walk(ar);
    StateMarks at;
    for (const auto& [name, offset] : marks) at.emplace(name, offset);
    return at;
}
