#pragma once
// The YM2149 sound chip and its two ports: the Bus stores register writes and logs them with their
// cycle; once per frame the log is replayed while the generators run at 250,663 Hz and are resampled.
#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

#include "base/Types.h"

struct StateArchive;

class YM2149 {
public:
    // One timed register write of the frame being emulated.
    struct RegEvent {
        u32 cycle;   // bus cycles since the start of the frame
        u8 reg;
        u8 value;    // as stored, after the Bus's masking
    };

    // Internal generator rate: one tick per eight PSG clocks of 2,005,312 Hz.
    static constexpr u32 kGenRate = 250663;
    static constexpr int kRingSize = 32768;
    static constexpr u8 kVolume4to5[16] = {0, 1, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31};
    // 16 shapes x 96 steps; each entry holds the level in all three 5-bit channel fields.
    static const u16* envWaves();
    // Output level for (level C << 10) | (level B << 5) | level A, 1.0 at all three at 31.
    static const float* dacTable();

    YM2149();
    ~YM2149();
    YM2149(const YM2149&) = delete;
    YM2149& operator=(const YM2149&) = delete;

    void updateFromRegs(const u8* r);
    void synthBlock(const u8* r, float* out, int count, u32 rate);
    void synthesize(float* out, int count, u32 rate);
    void synthesizeFrame(float* out, int count, u32 rate, i64 frameCycles);
    void discardFrame();
    void doSamples250(int n);
    void ensureMargin(u32 rate);
    float nextResampleWeightedN(u32 rate);
    float applyLpfStf250(float x);
    float applyPwm250(float x);
    void reset();
    // The generators, the sample ring and the filters as after power-up; registers untouched.
    void clearSynthState();
    // The next mixed frame starts from the registers as they stand; what was logged is dropped.
    void restartFrame() {
        std::copy(std::begin(regs_), std::end(regs_), std::begin(frameRegs_));
        events_.clear();
    }
    // The printer-port DAC's level in the mix.
    void setDacGain(float gain) { dacGain_ = gain; }

    // The register file on the bus at $FF8800-$FF88FF, repeating every 4 bytes: even addresses
    // $xx00 select (read: the latch) and $xx02 write data (read: the selected register). Odd
    // addresses read $FF and take only byte writes (`byteAccess`), as the even one below.
    u8 readRegister(u32 addr) const;
    void writeRegister(u32 addr, u8 value, bool byteAccess);
    // The RESET line: registers 0 except the mixer and port A at $FF, the synthesis restarted.
    void resetRegisters();
    void serialize(StateArchive& ar);

    // Resampler step in 16.16 for an output rate: 342,238 at 48,000 Hz.
    static u32 resampleStep(u32 rate);
    // Generator samples that must be unread before one output sample: 8 at 48,000 Hz.
    static int marginFor(u32 rate);

    u8 regs_[16] = {};        // $FF8802 R0-R15 as stored (R/W through the register select)
    u8 selected_ = 0;         // $FF8800 register index last selected (W)
    u16 tonePeriod_[3] = {};
    u16 toneCount_[3] = {};
    i16 toneOut_[3] = {};     // 0 or 31
    u16 noisePeriod_ = 0;
    u16 noiseCount_ = 0;
    u32 noiseOut_ = 0;        // 0 or 0xFFFF
    u16 envPeriod_ = 0;
    u16 envCount_ = 0;
    u32 envPos_ = 0;          // 0..31 first phase once, 32..95 repeat
    i32 envShape_ = 0;
    u32 toneMask_[3] = {};    // 0xFFFF while the channel's tone is off
    u32 noiseMask_[3] = {};   // 0xFFFF while the channel's noise is off
    u16 envMask_ = 0;         // 31 in each level field that follows the envelope
    u16 fixedLevels_ = 0;     // 5-bit levels of the channels at a fixed volume
    u32 noiseLfsr_ = 1;       // 17-bit shift register
    u16 noiseHalf_ = 0;       // the noise clock runs at half the tick rate
    std::vector<float> ring250_;
    i32 ringWrite_ = 0;
    i32 ringRead_ = 0;
    u32 resampleFrac_ = 0;    // 16.16 weight of ring250_[ringRead_] already consumed
    bool envRestart_ = false; // an R13 write waits to restart the envelope
    float lpfIn_ = 0.0f;
    float lpfOut_ = 0.0f;
    double dcIn_ = 0.0;
    double dcOut_ = 0.0;
    bool stfFilter_ = true;   // ST output filter; the STE's is cleared
    float outGain_ = 1.0f;    // 1.0 on the ST and Mega ST, 0.5 on the STE class
    bool steOutput_ = false;  // the STE's DMA sound stage does the DC blocking
    bool dacOn_ = false;      // a printer-port DAC plays R15
    float dacGain_ = 1.0f;
    float dacLevel_ = 0.0f;   // (R15 - 128) / 256
    float dacHpIn_ = 0.0f;
    float dacHpOut_ = 0.0f;
    u8 frameRegs_[16] = {};   // register image at the point being synthesised
    std::vector<RegEvent> events_;
    std::function<i64()> frameClock_;     // bus cycle within the current frame
    std::function<void(u8)> onPortA_;     // every value written to R14
    std::function<void(u8)> onPortB_;     // every value written to R15
    std::function<void(u8)> onStrobe_;    // R15, on a falling edge of port A bit 5
    u8 dataLatch_ = 0;        // what $FF8800 reads back
    bool strobeLevel_ = false;

    // Earlier names the machine code still uses; they alias the members above.
    struct ClockView {
        std::function<i64()>* fn;
        explicit operator bool() const { return bool(*fn); }
        u32 operator()() const { return u32((*fn)()); }
        template <class F> ClockView& operator=(F&& f) {
            *fn = std::forward<F>(f);
            return *this;
        }
    };
    u8 (&regs)[16] = regs_;
    u8& selected = selected_;
    u8& readLatch = dataLatch_;
    bool& strobeLevel = strobeLevel_;
    bool& envRestart = envRestart_;
    bool& dacLogR15 = dacOn_;
    bool& stClass = stfFilter_;
    bool& steClass = steOutput_;
    float& levelFactor = outGain_;
    std::function<void(u8)>& portAFn = onPortA_;
    ClockView clockFn{&frameClock_};
};
