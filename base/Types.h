#pragma once
// Fixed-width integer names shared by the machine, its chips and the CPU host.
#include <cstdint>

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;

// The four models of the family; the STE class is Ste and MegaSte.
enum class MachineType : u8 { St = 0, MegaSt = 1, Ste = 2, MegaSte = 3 };

// The CPU core choice; earlier versions offered others, only ruzar remains.
enum class CpuCore : u8 { Ruzar = 0 };

inline bool isSteClass(MachineType t) { return t == MachineType::Ste || t == MachineType::MegaSte; }
