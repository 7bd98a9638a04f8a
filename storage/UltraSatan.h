#pragma once
// The UltraSatan SD-card adapter on the ACSI bus: its identity, battery clock, settings block and
// the vendor commands its driver and tools send.
#include <functional>
#include <string>

#include "base/Types.h"

struct StateArchive;

class UltraSatan {
public:
    struct DateTime {
        int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    };

    static constexpr const char* kVersionString = "UltraSatan v1.20 (Varko emulation)";
    static constexpr const char* kVersionShort = "1.20";
    static constexpr const char* kDateString = "01/28/14";

    UltraSatan();

    // The live bus time, installed by the machine; without it the clock stands still.
    std::function<i64()> clock_;

    // A 10-byte vendor command: 0 accepted, 2 refused.
    int execute(const u8* cmd);
    // The data-out phase of the pending write: 0 taken, 2 refused.
    int writeData(const u8* data, int length);
    void buildInquiry(int slot, u8* buffer, int length, bool lun0) const;

    void setInquiryName(const std::string& text);
    const std::string& inquiryName() const { return name_; }
    void setDateTime(const DateTime& t);
    DateTime getDateTime();
    void catchUp();
    static i64 toSecs(const DateTime& t);
    static DateTime fromSecs(i64 s);
    void initFromHostTime();

    int dataLen() const { return dataLen_; }
    bool hasPendingWrite() const { return pendingWrite_ != 0; }
    const u8* data() const { return data_; }

    bool serialize(StateArchive& ar);

private:
    i64 now() const { return clock_ ? clock_() : 0; }

    i64 refCycle_ = 0;
    i64 seconds_ = 0;   // since 2000-01-01 00:00:00
    bool refValid_ = false;
    std::string name_ = "UltraSatan";
    u8 settings_[512] = {};
    u8 data_[512] = {};
    int dataLen_ = 0;
    u8 pendingWrite_ = 0;   // 0 none, 1 clock, 2 inquiry name, 3 settings
};
