// The UltraSatan adapter's own part: vendor commands, the battery clock that follows emulated
// time, the INQUIRY identity of its two card slots and its snapshot block.
#include "storage/UltraSatan.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/Scheduler.h"
#include "base/StateArchive.h"
#include "base/Switches.h"

namespace {
// Cycles of clock_ that make one emulated second; catchUp turns elapsed cycles into clock seconds
// with it.
constexpr i64 kCyclesPerSecond = 8021248;

// The switch is looked up on the first call and the answer kept, so a later change has no effect.
bool acsiTrace() {
    static const bool on = switches().text(Sw::AcsiTrace) != nullptr;
    return on;
}

// Days since 1970-01-01 of a proleptic Gregorian date, with March-based years in 400-year eras.
i64 daysFromCivil(i64 y, i64 m, i64 d) {
    y -= m <= 2 ? 1 : 0;
    const i64 era = (y >= 0 ? y : y - 399) / 400;
    const i64 yoe = y - era * 400;
    // March is month 0 here, which puts the leap day at the end of the year. For 2000-01-01, y is
    // 1999, era 4, yoe 399, doy 306 and doe 146037, giving day 10957.
    const i64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const i64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Inverse of daysFromCivil. mp counts months from March, so 10 and 11 are January and February and
// belong to the next calendar year.
void civilFromDays(i64 z, int& y, int& m, int& d) {
    z += 719468;
    const i64 era = (z >= 0 ? z : z - 146096) / 146097;
    const i64 doe = z - era * 146097;
    const i64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const i64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const i64 mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

// Rounds toward minus infinity where plain division truncates. In fromSecs, second -1 gives day -1
// with 86399 left over, which is 1999-12-31 23:59:59.
i64 floorDiv(i64 a, i64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// Compares just the length of name, from byte 3. A four-letter command therefore leaves bytes 7 to
// 9 free for parameters, while a seven-letter one fills them.
bool named(const u8* cmd, const char* name) { return std::memcmp(cmd + 3, name, std::strlen(name)) == 0; }
}  // namespace

UltraSatan::UltraSatan() { initFromHostTime(); }

i64 UltraSatan::toSecs(const DateTime& t) {
    const i64 days = daysFromCivil(t.year, t.month, t.day) - daysFromCivil(2000, 1, 1);
    return days * 86400 + i64(t.hour) * 3600 + i64(t.minute) * 60 + t.second;
}

UltraSatan::DateTime UltraSatan::fromSecs(i64 s) {
    DateTime t;
    const i64 days = floorDiv(s, 86400);
    const i64 rest = s - days * 86400;
    civilFromDays(days + daysFromCivil(2000, 1, 1), t.year, t.month, t.day);
    t.hour = int(rest / 3600);
    t.minute = int(rest / 60 % 60);
    t.second = int(rest % 60);
    return t;
}

// Takes the host's local time, not UTC. If the conversion fails the clock starts at 2000-01-01
// 00:00:00.
void UltraSatan::initFromHostTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
#ifdef _WIN32
    const bool ok = localtime_s(&local, &now) == 0;
#else
    const bool ok = localtime_r(&now, &local) != nullptr;
#endif
    if (!ok) {
        seconds_ = 0;
        return;
    }
    DateTime t;
    t.year = local.tm_year + 1900, t.month = local.tm_mon + 1, t.day = local.tm_mday;
    t.hour = local.tm_hour, t.minute = local.tm_min, t.second = local.tm_sec;
    seconds_ = toSecs(t);
}

void UltraSatan::catchUp() {
    if (!clock_) return;
    const i64 t = clock_();
    // The first reading just sets the reference; no time has been measured yet.
    if (!refValid_) {
        refCycle_ = t;
        refValid_ = true;
        return;
    }
    const i64 d = t - refCycle_;
    if (d >= kCyclesPerSecond) {
        seconds_ += d / kCyclesPerSecond;
        // Moves the reference by whole seconds so the remainder isn't lost. With d = 20000000, two
        // seconds are added, refCycle_ advances by 16042496 and 3957504 cycles stay for the next
        // call.
        refCycle_ += d / kCyclesPerSecond * kCyclesPerSecond;
    }
}

void UltraSatan::setDateTime(const DateTime& t) {
    seconds_ = toSecs(t);
    if (clock_) {
        // Without a new reference, the next catchUp would add time that passed before the clock
        // was set.
        refCycle_ = now();
        refValid_ = true;
    }
}

UltraSatan::DateTime UltraSatan::getDateTime() {
    catchUp();
    return fromSecs(seconds_);
}

// Ten characters is the limit shared by the INQUIRY reply and the snapshot field; an empty name
// falls back to the default.
void UltraSatan::setInquiryName(const std::string& text) {
    name_ = text.substr(0, 10);
    if (name_.empty()) name_ = "UltraSatan";
}

int UltraSatan::execute(const u8* cmd) {
    // Dropping the previous command's state first means a refused command leaves no data and no
    // pending write.
    pendingWrite_ = 0;
    dataLen_ = 0;
    std::memset(data_, 0, sizeof data_);
    if (acsiTrace())
        std::fprintf(stderr, "[usatan] US%c%c%c%c%c%c%c params %02X %02X %02X\n", cmd[3], cmd[4], cmd[5], cmd[6],
                     cmd[7], cmd[8], cmd[9], cmd[7], cmd[8], cmd[9]);
    if (named(cmd, "RdSt")) {
        std::memcpy(data_, settings_, 512);
        data_[1] = 0;
        std::memset(data_ + 256, 0, 256);
    } else if (named(cmd, "WrSt")) {
        if (cmd[7] != 0x83 || cmd[8] != 0x03 || cmd[9] != 0x17) return 2;
        pendingWrite_ = 3;
    } else if (named(cmd, "RdCl")) {
        const DateTime t = getDateTime();
        data_[0] = 'R', data_[1] = 'T', data_[2] = 'C';
        // 2048 is a multiple of 256, so this stores the year minus 2000: 2014 gives 2062, then 14.
        // writeData adds the 2000 back.
        data_[3] = u8((t.year + 48) & 0xFF);
        data_[4] = u8(t.month), data_[5] = u8(t.day), data_[6] = u8(t.hour);
        data_[7] = u8(t.minute), data_[8] = u8(t.second);
    } else if (named(cmd, "WrCl")) {
        if (cmd[7] != 'R' || cmd[8] != 'T' || cmd[9] != 'C') return 2;
        pendingWrite_ = 1;
    } else if (named(cmd, "CurntFW")) {
        std::memcpy(data_, kVersionString, std::min<size_t>(std::strlen(kVersionString), 511));
    } else if (named(cmd, "RdINQRN")) {
        std::memcpy(data_, name_.data(), name_.size());
    } else if (named(cmd, "WrINQRN")) {
        pendingWrite_ = 2;
    } else if (named(cmd, "RdLog")) {
        // An empty log.
    } else {
        return 2;   // firmware transfers (RdFW, WrFW) are not offered either
    }
    // Accepted write commands report 512 too, the least writeData takes for their data phase.
    dataLen_ = 512;
    return 0;
}

int UltraSatan::writeData(const u8* data, int length) {
    // The pending kind is consumed before any check, so a refused block needs its command sent
    // again. With nothing pending, kind 0 ends in the default refusal.
    const u8 kind = pendingWrite_;
    dataLen_ = 0;
    pendingWrite_ = 0;
    if (length < 512) return 2;
    switch (kind) {
    case 1: {
        if (data[0] != 'R' || data[1] != 'T' || data[2] != 'C') return 2;
        DateTime t;
        t.year = data[3] + 2000, t.month = data[4], t.day = data[5];
        t.hour = data[6], t.minute = data[7], t.second = data[8];
        if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 || t.second > 59)
            return 2;
        setDateTime(t);
        return 0;
    }
    case 2:
        // A first byte of 0 or 255 restores the default name. Otherwise the name ends at a zero
        // byte or after ten characters.
        if (data[0] >= 1 && data[0] <= 254) {
            size_t n = 0;
            while (n < 10 && data[n] != 0) ++n;
            setInquiryName(std::string(reinterpret_cast<const char*>(data), n));
        } else {
            name_ = "UltraSatan";
        }
        return 0;
    case 3: std::memcpy(settings_, data, 512); return 0;
    default: return 2;
    }
}

void UltraSatan::buildInquiry(int slot, u8* buffer, int length, bool lun0) const {
    if (length <= 0) return;
    u8 reply[44];
    std::memset(reply, ' ', sizeof reply);
    reply[0] = lun0 ? 0x00 : 0x7F;
    reply[1] = 0x80;
    reply[2] = 0x02;
    reply[3] = 0x02;
    // 0x27 is 39, the bytes that follow this one: 5 + 39 = 44, the size of reply.
    reply[4] = 0x27;
    reply[5] = reply[6] = reply[7] = 0;
    std::memcpy(reply + 8, "PAXLOR  ", 8);
    std::memcpy(reply + 16, name_.data(), std::min<size_t>(name_.size(), 10));
    reply[27] = u8('1' + slot);
    std::memcpy(reply + 32, kVersionShort, 4);
    std::memcpy(reply + 36, kDateString, 8);
    // A shorter request truncates the reply; a longer one is padded with zeros.
    for (int i = 0; i < length; ++i) buffer[i] = i < 44 ? reply[i] : 0;
}

// One sequence serves both saving and loading, so the order of the calls is the snapshot layout.
bool UltraSatan::serialize(StateArchive& ar) {
    ar.value(refCycle_);
    ar.value(seconds_);
    ar.mark("usatan.refValid");
    ar.flag(refValid_);
    char name[10] = {};
    std::memcpy(name, name_.data(), std::min<size_t>(name_.size(), 10));
    ar.raw(name, sizeof name);
    ar.raw(settings_, sizeof settings_);
    ar.raw(data_, sizeof data_);
    // Length and pending kind pass through locals, so a loaded value reaches its member only after
    // its range test. The unsigned cast also rejects negative lengths.
    i32 len = dataLen_;
    ar.mark("usatan.dataLen");
    ar.value(len);
    u8 pending = pendingWrite_;
    ar.value(pending);
    if (ar.loading) {
        size_t n = 0;
        while (n < 10 && name[n] != 0) ++n;
        setInquiryName(std::string(name, n));
        ar.check(u32(len) <= 512, "UltraSatan::dataLen_ hors bornes");
        ar.check(pending < 4, "UltraSatan::pendingWrite_ invalide");
        // The clock counts whole seconds from refCycle_ up to the live time.
        ar.check(!refValid_ || (refCycle_ >= 0 && refCycle_ <= Scheduler::kMaxClock), "UltraSatan::refCycle_ out of bounds");
        if (u32(len) <= 512) dataLen_ = len;
        if (pending < 4) pendingWrite_ = pending;
    }
    return ar.ok;
}
