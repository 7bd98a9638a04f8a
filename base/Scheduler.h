#pragma once
// The event clock of the machine: one pending due time per fixed source, in bus cycles.
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "base/Types.h"

class Scheduler {
public:
    // What a source runs when it fires, and what a cut quantum calls: a plain function of its
    // owner, one indirect call. The machine binds its own functions with `of` and `on`; any other
    // callable (a test's lambda and its captures) is kept on the heap and called the same way.
    class Callback {
    public:
        Callback() = default;
        Callback(void (*fn)(void*), void* owner) : fn_(fn), owner_(owner) {}
        template <class F>
            requires(std::is_invocable_v<F&> && !std::is_same_v<std::decay_t<F>, Callback>)
        Callback(F f) {
            auto held = std::make_shared<F>(std::move(f));
            fn_ = [](void* p) { (*static_cast<F*>(p))(); };
            owner_ = held.get();
            held_ = std::move(held);
        }
        // A member function of the owner.
        template <auto Member, class T>
        static Callback of(T* owner) {
            return {[](void* p) { (static_cast<T*>(p)->*Member)(); }, owner};
        }
        // A lambda without captures, called with the owner.
        template <class T, class F>
            requires(std::is_empty_v<F> && std::is_default_constructible_v<F>)
        static Callback on(T* owner, F) {
            return {[](void* p) { F{}(*static_cast<T*>(p)); }, owner};
        }
        explicit operator bool() const { return fn_ != nullptr; }
        void operator()() const { fn_(owner_); }

    private:
        void (*fn_)(void*) = nullptr;
        void* owner_ = nullptr;
        std::shared_ptr<void> held_;   // the callable of the heap form, null for the plain forms
    };

    // The number is also the tie-break priority: lower fires first.
    enum Source : int {
        RenderLine = 0,
        MfpTimerA = 1,
        TimerBLine = 2,
        MfpTimerB = 3,
        MfpTimerC = 4,
        MfpTimerD = 5,
        IplUpdate = 6,
        Fdc = 7,
        Spare8 = 8,
        Spare9 = 9,
        IkbdReset = 10,
        IkbdRx = 11,
        IkbdTx = 12,
        MidiTx = 13,
        MidiRxPace = 14,
        MfpSerialRx = 15,
        Microwire = 16,
        BlitterSlice = 17,
        VideoCounterRestart = 18,
        Hbl = 19,
        Vbl = 20,
        SourceCount,   // one past the last source: a new source goes above this line
    };
    // The arrays below, the callbacks the machine installs and the snapshot's scheduler block are
    // sized from it, so a source added above cannot index past them.
    static constexpr int kSources = SourceCount;
    static_assert(kSources <= 32, "armed_ holds one bit a source");

    // Sets what source S runs when it fires: the one way the machine installs a source's action.
    // A source written below SourceCount lies past the arrays, and its install does not compile.
    template <Source S>
    void install(Callback c) {
        static_assert(S >= 0 && S < kSources, "a scheduler source goes above SourceCount");
        callbacks_[S] = std::move(c);
    }

    // Arms source s for the absolute time `when`; -1 disarms it.
    void schedule(Source s, i64 when);
    // Sets the clock to t and runs one dispatch pass.
    void runTo(i64 t);
    // One dispatch pass: due sources fire earliest first, each at most once.
    void dispatchDue();

    i64 dueOf(Source s) const { return due_[s]; }
    // Source s is the earliest armed one and the only one due by `now`.
    bool loneDue(Source s, i64 now) const {
        return count_ > 0 && order_[count_ - 1] == s && due_[s] <= now &&
               (count_ < 2 || due_[order_[count_ - 2]] > now);
    }
    // Source s is armed and the earliest of all.
    bool headIs(Source s) const { return count_ > 0 && order_[count_ - 1] == s; }
    // The due time of the second earliest armed source, INT64_MAX when fewer than two are armed.
    i64 secondDue() const { return count_ < 2 ? INT64_MAX : due_[order_[count_ - 2]]; }
    // The pass that fires only timer source s (see loneDue), whose expiry due at `fired` the
    // caller has carried out, re-arming it for `next`: what dispatchDue and the re-arming would
    // leave. The caller may have run several such passes in a row; `fired` is the last one's.
    void passOfLoneTimer(Source s, i64 fired, i64 next) {
        if (now_ - fired > maxLateness_) maxLateness_ = now_ - fired;
        // s is the earliest source, at the end of the order; it stays there while it fires first.
        due_[s] = next;
        if (count_ >= 2 && before_(order_[count_ - 2], s)) {
            --count_;
            link_(s);
        }
        headChanged_();
        cutQuantumAt_(next);
    }
    bool isArmed(Source s) const { return (armed_ >> s) & 1u; }
    // Where a CPU quantum that may run up to `limit` ends: the earliest event, if it is sooner.
    i64 quantumEndWithin(i64 limit) const { return (nextDue_ >= 0 && nextDue_ <= limit) ? nextDue_ : limit; }
    // Rebuilds armed_ and nextDue_ from due_, after a snapshot load.
    void rebuildFromDue();

    // Bounds a loaded snapshot must meet: the clock itself (35 years of bus cycles, so that
    // times in 1/256 cycles still fit 64 bits), and any stored time near it. nearNow may only
    // be asked once clockInBounds holds, so neither subtraction can overflow.
    static constexpr i64 kMaxClock = i64(1) << 52;
    bool clockInBounds() const { return now_ >= 0 && now_ <= kMaxClock; }
    bool nearNow(i64 t) const { return t >= now_ - (i64(1) << 32) && t <= now_ + (i64(1) << 40); }

    i64 maxLateness_ = 0;   // largest lateness seen for the MFP timer sources
    u32 cutCount_ = 0;      // schedule calls that cut a running quantum short
    i64 due_[kSources];     // -1 = idle
    u32 armed_ = 0;         // bit s set when due_[s] != -1
    Callback callbacks_[kSources];
    i64 now_ = 0;           // bus cycles since the machine was built
    i64 nextDue_ = -1;      // earliest armed due time, -1 when none
    i64 eventTime_ = -1;    // due time of the event being fired
    i64 quantumEnd_ = -1;   // end of the running CPU quantum, -1 outside one
    // The end of the frame the machine is running, -1 outside one. While it is set, the CPU may
    // close a quantum, run the dispatch pass and open the next quantum itself, exactly as the
    // frame loop would, instead of returning to it for every event.
    i64 passLimit_ = -1;
    // false: every pass goes back to the frame loop and runs dispatchDue's general loop, as a
    // check that the CPU's own passes and the quick pass leave the machine the same.
    bool quickPasses_ = true;
    // The one pass a quicker unit may run in place of the general loop (machine/QuickTimers.h):
    // dispatchDue asks it first, and it answers true when it ran the whole pass.
    struct QuickPass {
        bool (*run)(void* unit, Scheduler& s) = nullptr;
        void* unit = nullptr;
        explicit operator bool() const { return run != nullptr; }
        bool operator()(Scheduler& s) const { return run(unit, s); }
    };
    QuickPass quickPass_;
    // A periodic expiry's next due in 1/256 cycles, one period p after the last at `lastSub`:
    // the periods a late pass missed (all those due by `nowSub`) are skipped.
    static i64 nextPeriodDue(i64 p, i64 lastSub, i64 nowSub) {
        i64 due = lastSub + p;
        if (due <= nowSub) [[unlikely]] due += p * (wholePeriods(nowSub - due, p) + 1);
        return due;
    }
    // d / p for d >= 0 and p > 0: in 32 bits where both fit, the common case and the much
    // quicker division.
    static i64 wholePeriods(i64 d, i64 p) {
        if (((u64(d) | u64(p)) >> 32) == 0) [[likely]] return i64(u32(d) / u32(p));
        return d / p;
    }
    // The longest quantum handed to the CPU: far beyond a frame, and well inside an int.
    static constexpr i64 kMaxQuantum = i64(1) << 30;
    // The live time inside a running quantum, read at every timer expiry: a plain call.
    struct LiveClock {
        i64 (*read)(const void* owner) = nullptr;
        const void* owner = nullptr;
        explicit operator bool() const { return read != nullptr; }
        i64 operator()() const { return read(owner); }
    };
    LiveClock liveClock_;
    Callback onQuantumCut_;

    // The live time inside a running quantum when the hook is set, else the scheduler time.
    i64 liveTime() const { return liveClock_ ? liveClock_() : now_; }

    Scheduler();

private:
    // The armed sources in the order they fire (time, then source number), kept latest first.
    u8 order_[kSources] = {};
    int count_ = 0;
    bool before_(int a, int b) const { return due_[a] < due_[b] || (due_[a] == due_[b] && a < b); }
    void link_(int s);
    void unlink_(int s);
    void headChanged_() { nextDue_ = count_ ? due_[order_[count_ - 1]] : -1; }
    void cutQuantumAt_(i64 when) {
        if (quantumEnd_ != -1 && when < quantumEnd_ && onQuantumCut_) cutQuantum_(when);
    }
    void cutQuantum_(i64 when);
};
