// Keyboard processor: its command protocol, key codes, mouse and joystick reports, and the input
// routines some programs upload into it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "machine/Ikbd.h"
#include "base/Switches.h"

namespace {
// Bytes from the CPU enter through receiveFromCpu, which hands them to a recognised uploaded
// program, to an upload in progress or to the command parser, in that order. Finished commands
// reach dispatchCommand, which changes the reporting modes or queues a reply. Host keys go out
// from keyEvent at once, while mouse motion is summed in mouseEvent and turned into reports, along
// with the joysticks, by onVbl. Uploaded 6301 code is not executed: checksums identify it, and
// customWrite_ and customRead_ then select a native routine that gives its answers.
constexpr u32 kCrcPoly = 0x04C11DB7;
// Checksums of the small first-stage programs sent with command $20. loadMemoryByte compares
// against them once the announced byte count has arrived.
constexpr u32 kKnownLoaders[] = {0x2EFB11B1, 0xADB6B503, 0x33C23CDF, 0x9AD7FCDF, 0xBC0C206D};

// Describes a second-stage upload, matched by length and checksum together. read and write become
// customRead_ and customWrite_, the case numbers of customReadDispatch and customWriteDispatch; 0
// selects no routine.
struct UploadDef {
    i32 bytes;
    u32 crc;
    i32 read;
    i32 write;
};
constexpr UploadDef kDefs[] = {
    {83, 0xDF3E5A88, 0, 4},    // Dragonnels
    {165, 0x5617C33C, 1, 2},   // Transbeauce 2
    {167, 0xE7110B6D, 0, 3},   // Froggies over the Fence
};

// Feeds one byte, high bit first, into a CRC-32 without bit reflection. There is no final
// inversion, so the running value can be compared with the tables after any byte. Callers must
// seed it with 0xFFFFFFFF before the first byte.
u32 crcStep(u32 crc, u8 b) {
    crc ^= u32(b) << 24;
    for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ kCrcPoly : crc << 1;
    return crc;
}

// Both nibbles must be decimal digits: 0x59 passes, 0x5A does not.
bool bcdByte(u8 b) { return (b >> 4) <= 9 && (b & 0x0F) <= 9; }
}  // namespace

// Returns to relative mouse and automatic joystick reports and drops any half-received command,
// upload or custom program. mouseMode_ is 0 relative, 1 absolute, 2 off, 3 cursor keys; joyMode_
// is 0 silent, 1 automatic, 2 monitoring. The clock, booting_ and vblCount_ are left alone.
void Ikbd::resetReporting() {
    mouseMode_ = 0;
    joyMode_ = 1;
    thresholdX_ = thresholdY_ = 1;
    scaleX_ = scaleY_ = 0;
    yDir_ = 1;
    keyDeltaX_ = keyDeltaY_ = 1;
    absX_ = absY_ = 0;
    maxX_ = 320;
    maxY_ = 200;
    // Records both buttons as up (0x08 left, 0x02 right), so the first position report does not
    // announce a release that never happened.
    absButtons_ = 0x0A;
    buttonAction_ = 0;
    lastLeft_ = lastRight_ = left_ = right_ = false;
    pendingDx_ = pendingDy_ = 0;
    lastJoy0_ = lastJoy1_ = 0;
    for (bool& k : keyState_) k = false;
    mouseOffSeen_ = joyOffSeen_ = relMouseInBoot_ = joy0WithMouse_ = false;
    exeMode_ = false;
    customWrite_ = customRead_ = 0;
    loadRemaining_ = 0;
    cmdLen_ = cmdExpected_ = 0;
    paused_ = false;
}

void Ikbd::send(std::initializer_list<u8> bytes) {
    // A report goes out whole or not at all.
    if (!room(bytes.size())) return;
    for (u8 b : bytes) pushRx(b);
}

// Gives the length including the command byte itself, or 0 for an unknown code. The zero matters
// twice: receiveFromCpu does not wait for parameters, and dispatchCommand does not let the byte
// end a pause. For $20 only the four header bytes count; the data after them is tracked by
// loadRemaining_.
int Ikbd::cmdLength(u8 b) {
    switch (b) {
    case 0x07: case 0x17: case 0x80: return 2;
    case 0x09: return 5;
    case 0x0A: case 0x0B: case 0x0C: case 0x21: case 0x22: return 3;
    case 0x0E: return 6;
    case 0x19: case 0x1B: return 7;
    case 0x20: return 4;
    case 0x08: case 0x0D: case 0x0F: case 0x10: case 0x11: case 0x12: case 0x13: case 0x14: case 0x15:
    case 0x16: case 0x18: case 0x1A: case 0x1C: case 0x87: case 0x88: case 0x89: case 0x8A: case 0x8B:
    case 0x8C: case 0x8F: case 0x90: case 0x92: case 0x94: case 0x95: case 0x99: case 0x9A:
        return 1;
    default: return 0;
    }
}

// The order of the tests is the protocol. A running program takes over the line entirely, and
// upload data may contain values that look like commands, so both are checked before the parser
// sees the byte.
void Ikbd::receiveFromCpu(u8 b) {
    if (exeMode_ && customWrite_ != 0) {
        customWriteDispatch(b);
        return;
    }
    if (loadRemaining_ > 0) {
        loadMemoryByte(b);
        return;
    }
    if (cmdExpected_ != 0) {
        // Guards the buffer's eight bytes; the longest command in cmdLength takes seven.
        if (cmdLen_ < 8) cmdBuf_[cmdLen_] = b;
        ++cmdLen_;
        if (cmdLen_ >= cmdExpected_) {
            dispatchCommand();
            cmdLen_ = cmdExpected_ = 0;
        }
        return;
    }
    const int len = cmdLength(b);
    cmdBuf_[0] = b;
    cmdLen_ = 1;
    if (len > 1) {
        cmdExpected_ = len;
        return;
    }
    dispatchCommand();
    cmdLen_ = 0;
}

// Port 0 is shared with the mouse, so its joystick reads as idle unless the mouse is off, or
// relative mode was combined with the joystick during boot.
u8 Ikbd::maskJoy0(u8 j0) const {
    return (mouseMode_ == 2 || (joy0WithMouse_ && mouseMode_ == 0)) ? j0 : 0;
}

void Ikbd::readJoystickState(u8& j0, u8& j1) {
    j0 = maskJoy0(joy0);
    j1 = joy1;
}

// When the mouse and the joysticks are both disabled while booting_ is set, both end up reporting
// instead. Commands $12 and $1A each set their flag and then call this, so either order works.
void Ikbd::checkResetDisableBug() {
    if (mouseOffSeen_ && joyOffSeen_ && booting_) {
        mouseMode_ = 0;
        joyMode_ = 1;
        joy0WithMouse_ = true;
    }
}

void Ikbd::dispatchCommand() {
    const u8 cmd = cmdBuf_[0];
    const u8* p = cmdBuf_;   // p[n] is the nth byte after the command
    static const bool debug = switches().text(Sw::DebugIkbd) != nullptr;
    if (debug) {
        std::fprintf(stderr, "[ikbd] cmd $%02X", cmd);
        for (int i = 1; i < std::min(cmdLen_, 8); ++i) std::fprintf(stderr, " $%02X", cmdBuf_[i]);
        std::fprintf(stderr, "\n");
    }
    // A known command of any kind ends a pause before it is carried out. A $13 received while
    // paused therefore clears paused_ and then sets it again below.
    if (cmdLength(cmd) > 0 && paused_) {
        paused_ = false;
        armRx();
    }
    switch (cmd) {
    case 0x07: absButtons_ = 0x0A; buttonAction_ = p[1]; break;
    case 0x08:
        mouseMode_ = 0;
        // Remembered because a later $14, still during boot, then keeps the relative mouse running
        // next to the joysticks.
        if (booting_) relMouseInBoot_ = true;
        break;
    case 0x09:
        mouseMode_ = 1;
        // Parameters come high byte first: 0x02 0x80 gives a limit of 640.
        maxX_ = u16(p[1] << 8 | p[2]);
        maxY_ = u16(p[3] << 8 | p[4]);
        break;
    case 0x0A: mouseMode_ = 3; keyDeltaX_ = p[1]; keyDeltaY_ = p[2]; break;
    case 0x0B: thresholdX_ = p[1]; thresholdY_ = p[2]; break;
    case 0x0C: scaleX_ = p[1]; scaleY_ = p[2]; break;
    // Unless the mouse is off, joystick 1's fire bit counts as the right button, as it does in
    // onVbl.
    case 0x0D: sendAbsMousePos(left_, right_ || (mouseMode_ != 2 && (joy1 & 0x80))); break;
    case 0x0E:
        // The position starts at the second parameter; p[1] is not used.
        absX_ = u16(p[2] << 8 | p[3]);
        absY_ = u16(p[4] << 8 | p[5]);
        break;
    case 0x0F: yDir_ = -1; break;
    case 0x10: yDir_ = 1; break;
    case 0x12:
        mouseMode_ = 2;
        mouseOffSeen_ = true;
        checkResetDisableBug();
        break;
    case 0x13:
        if (!booting_) paused_ = true;
        break;
    case 0x14: {
        joyMode_ = 1;
        mouseMode_ = 2;
        // Outside boot, $14 switches the mouse off. During boot, an earlier $08 or $12 makes both
        // devices report together.
        if (booting_ && (relMouseInBoot_ || mouseOffSeen_)) {
            mouseMode_ = 0;
            joy0WithMouse_ = true;
        }
        // Forgetting the last state makes a stick that is already held count as a change, so it is
        // reported straight away and not at its next movement.
        lastJoy0_ = lastJoy1_ = 0;
        u8 j0, j1;
        readJoystickState(j0, j1);
        sendAutoJoysticks(j0, j1);
        break;
    }
    case 0x15: joyMode_ = 0; break;
    case 0x16: send({0xFD, joy0, joy1}); break;
    case 0x17: joyMode_ = 2; mouseMode_ = 2; break;
    case 0x1A:
        joyMode_ = 0;
        joyOffSeen_ = true;
        checkResetDisableBug();
        break;
    case 0x1B:
        // A field that is not valid BCD leaves that part of the clock unchanged while the others
        // are still set.
        for (int i = 0; i < 6; ++i)
            if (bcdByte(p[1 + i])) clock_[i] = p[1 + i];
        break;
    case 0x1C: send({0xFC, clock_[0], clock_[1], clock_[2], clock_[3], clock_[4], clock_[5]}); break;
    case 0x20:
        // Starts the checksum for loadMemoryByte. The two address bytes are ignored, since nothing
        // is stored; a count of 0 leaves the next byte to the command parser.
        crc_ = i32(0xFFFFFFFFu);
        loadLength_ = loadRemaining_ = p[3];
        break;
    case 0x21: send({0xF6, 0x20, 0, 0, 0, 0, 0, 0}); break;
    case 0x22:
        // Execution starts only after loadMemoryByte has recognised the upload. From then on
        // receiveFromCpu bypasses the command parser.
        if (customWrite_ != 0) exeMode_ = true;
        break;
    case 0x80:
        if (p[1] == 0x01) bootRom();
        break;
    case 0x87: send({0xF6, 0x07, buttonAction_, 0, 0, 0, 0, 0}); break;
    case 0x88: case 0x89: case 0x8A:
        if (!room(8)) break;
        switch (mouseMode_) {
        case 0: send({0xF6, 0x08, 0, 0, 0, 0, 0, 0}); break;
        case 1: send({0xF6, 0x09, u8(maxX_ >> 8), u8(maxX_), u8(maxY_ >> 8), u8(maxY_), 0, 0}); break;
        case 3: send({0xF6, 0x0A, u8(keyDeltaX_), u8(keyDeltaY_), 0, 0, 0, 0}); break;
        default: send({0xF6}); break;
        }
        break;
    case 0x8B: send({0xF6, 0x0B, u8(thresholdX_), u8(thresholdY_), 0, 0, 0, 0}); break;
    case 0x8C: send({0xF6, 0x0C, u8(scaleX_), u8(scaleY_), 0, 0, 0, 0}); break;
    case 0x8F: case 0x90:
        if (room(8)) send({0xF6, u8(yDir_ == -1 ? 0x0F : 0x10), 0, 0, 0, 0, 0, 0});
        break;
    case 0x92:
        if (room(8)) send({0xF6, u8(mouseMode_ == 2 ? 0x12 : 0x00), 0, 0, 0, 0, 0, 0});
        break;
    case 0x94: case 0x95: case 0x99:
        if (room(8)) send({0xF6, u8(joyMode_ == 1 ? 0x14 : 0x15), 0, 0, 0, 0, 0, 0});
        break;
    case 0x9A:
        if (room(8)) send({0xF6, u8(joyMode_ == 0 ? 0x1A : 0x00), 0, 0, 0, 0, 0, 0});
        break;
    default: break;   // $11 resume, $18 and $19 act through the resume rule only
    }
}

// Monitoring mode ignores keys altogether. Otherwise keyState_ is kept current even during boot,
// because the custom routines read it. A release is the make code with bit 7 set: 0x39 down, 0xB9
// up.
void Ikbd::keyEvent(u8 scancode, bool pressed) {
    if (joyMode_ == 2) return;
    keyState_[scancode & 0x7F] = pressed;
    if (exeMode_) {
        customReadDispatch();
        return;
    }
    if (!booting_ && room(1)) pushRx(pressed ? scancode : u8(scancode | 0x80));
}

// Sums motion until the next onVbl. A custom program has its own counters, so its motion does not
// turn up in ordinary reports.
void Ikbd::mouseEvent(int dx, int dy, bool left, bool right) {
    if (exeMode_) {
        customDx_ += dx;
        customDy_ += dy;
        customLeft_ = left;
        return;
    }
    pendingDx_ += dx;
    pendingDy_ += dy;
    left_ = left;
    right_ = right;
}

void Ikbd::onVbl(i64 units) {
    clockAcc_ += units;
    // The remainder is carried, so the clock does not drift: at 999,990 plus 20 units it steps
    // once and keeps 10.
    if (clockAcc_ > 999999) {
        clockAcc_ -= 1000000;
        stepClock();
    }
    // Only the first frames are told apart: the count stops rather than wrap to negative.
    if (vblCount_ < INT32_MAX) ++vblCount_;
    // Freezes this frame's motion for the custom routines, which may be asked for it many times
    // before the next frame.
    if (exeMode_) {
        lastCustomDx_ = customDx_;
        lastCustomDy_ = customDy_;
        customDx_ = customDy_ = 0;
        customReadDispatch();
        return;
    }
    // No reports while the processor boots, nor in the first frames after power-on.
    if (booting_ || vblCount_ <= 20) return;
    u8 j0 = joy0, j1 = joy1;
    bool l = left_, r = right_;
    // With the mouse off, its buttons act as the fire buttons: right for joystick 1, left for
    // joystick 0. In the other modes joystick 1's fire moves to the right mouse button and is
    // removed from the joystick byte, so one press is not reported twice.
    if (mouseMode_ == 2) {
        if (r) j1 |= 0x80;
        if (l) j0 |= 0x80;
    } else {
        j0 = maskJoy0(j0);
        if (j1 & 0x80) {
            j1 &= 0x7F;
            r = true;
        }
    }
    // Must run before lastLeft_ and lastRight_ are updated, since it finds presses and releases by
    // comparing with them. Its position report uses absX_ and absY_ as they stood before this
    // frame's motion.
    sendOnMouseAction(l, r);
    const int dx = pendingDx_, dy = pendingDy_;
    pendingDx_ = pendingDy_ = 0;
    // Scales of 0 and 1 both mean one step per count. At 310 with a motion of 8 and a scale of 2,
    // the sum 326 is held at a limit of 320.
    absX_ = u16(std::clamp(absX_ + dx * (scaleX_ >= 2 ? scaleX_ : 1), 0, int(maxX_)));
    absY_ = u16(std::clamp(absY_ + dy * yDir_ * (scaleY_ >= 2 ? scaleY_ : 1), 0, int(maxY_)));
    vblLeft_ = l;
    vblRight_ = r;
    if (joyMode_ == 2) {
        sendAutoJoysticksMonitoring(j0, j1);
        return;
    }
    if (joyMode_ == 1) sendAutoJoysticks(j0, j1);
    if (mouseMode_ == 0) sendRelMousePacket(dx, dy, l, r);
    else if (mouseMode_ == 3) sendCursorKeys(dx, dy, l, r);
    lastLeft_ = l;
    lastRight_ = r;
}

// Packs both sticks into two bytes, sent each frame whether or not anything changed. The first
// holds the fire bits, the second the directions with joystick 0 in the high nibble: j0 = 0x81 and
// j1 = 0x02 give 0x02 0x12. The narrowing to u8 drops joystick 0's fire bit from the second byte.
void Ikbd::sendAutoJoysticksMonitoring(u8 j0, u8 j1) {
    send({u8(((j0 >> 6) & 2) | (j1 >> 7)), u8((j1 & 0x0F) | (j0 << 4))});
}

void Ikbd::sendAutoJoysticks(u8 j0, u8 j1) {
    if (j0 != lastJoy0_) {
        send({0xFE, j0});
        lastJoy0_ = j0;
    }
    if (j1 != lastJoy1_) {
        send({0xFF, j1});
        lastJoy1_ = j1;
    }
}

// The button byte holds only what became true since the previous report: 0x04 left down, 0x08 left
// up, 0x01 right down, 0x02 right up. From 0x0A, a left press makes the new state 0x06 and the
// report 0x04.
void Ikbd::sendAbsMousePos(bool left, bool right) {
    const u8 old = absButtons_;
    absButtons_ = u8((left ? 0x04 : 0x08) | (right ? 0x01 : 0x02));
    send({0xF7, u8(~old & absButtons_), u8(absX_ >> 8), u8(absX_), u8(absY_ >> 8), u8(absY_)});
}

// A packet carries signed bytes, so a larger motion is split: 300 goes out as 127, 127 and 46. The
// loop stops once the rest is below the threshold on both axes and the buttons match the last
// packet; a button change alone still sends one.
void Ikbd::sendRelMousePacket(int dx, int dy, bool left, bool right) {
    for (int pass = 0; pass < 256; ++pass) {
        const int cx = std::clamp(dx, -128, 127), cy = std::clamp(dy, -128, 127);
        const bool belowX = (dx < 0 && cx > -thresholdX_) || dx == 0 || (dx > 0 && cx < thresholdX_);
        const bool belowY = (dy < 0 && cy > -thresholdY_) || dy == 0 || (dy > 0 && cy < thresholdY_);
        if (belowX && belowY && left == lastLeft_ && right == lastRight_) return;
        send({u8(0xF8 | (left ? 2 : 0) | (right ? 1 : 0)), u8(cx), u8(cy * yDir_)});
        lastLeft_ = left;
        lastRight_ = right;
        dx -= cx;
        dy -= cy;
    }
}

// Turns motion into press-and-release pairs of the arrow keys, one per full step. With a step of
// 10, a motion of 25 gives two pairs and the remaining 5 is not sent. The pass limit also ends the
// loop when a step is 0 and the motion never shrinks.
void Ikbd::sendCursorKeys(int dx, int dy, bool left, bool right) {
    for (int pass = 0; pass < 10; ++pass) {
        if (dx == 0 && dy == 0 && left == lastLeft_ && right == lastRight_) return;
        if (dx <= -keyDeltaX_) {
            send({0x4B, 0xCB});
            dx += keyDeltaX_;
        }
        if (dx >= keyDeltaX_) {
            send({0x4D, 0xCD});
            dx -= keyDeltaX_;
        }
        if (dy <= -keyDeltaY_) {
            send({0x48, 0xC8});
            dy += keyDeltaY_;
        }
        if (dy >= keyDeltaY_) {
            send({0x50, 0xD0});
            dy -= keyDeltaY_;
        }
        // Each button can change in one direction only, so two free places are enough for the four
        // tests.
        if (room(2)) {
            if (left && !lastLeft_) pushRx(0x74);
            if (!left && lastLeft_) pushRx(0xF4);
            if (right && !lastRight_) pushRx(0x75);
            if (!right && lastRight_) pushRx(0xF5);
        }
        lastLeft_ = left;
        lastRight_ = right;
    }
}

// buttonAction_ decides what a button edge does: bit 2 sends key codes and overrides the rest, bit
// 0 reports the position on a press, bit 1 on a release. Position reports go out only in absolute
// mode, though absButtons_ is adjusted in the others too.
void Ikbd::sendOnMouseAction(bool l, bool r) {
    const u8 a = buttonAction_;
    const bool pl = lastLeft_, pr = lastRight_;
    u8& b = absButtons_;
    // Rewrites the remembered state before a report, because sendAbsMousePos sends only bits that
    // are newly set. For a left press, set(0x06, 0x02) clears left-down so that it is announced
    // and sets right-up so that it is not.
    auto set = [&b](u8 m, u8 s) { b = u8((b & ~m) | s); };
    auto report = [&] {
        if (mouseMode_ == 1) sendAbsMousePos(l, r);
    };
    if (a & 4) {
        // Buttons as keys.
        if (!room(2)) return;
        if (l && !pl) pushRx(0x74);
        if (!l && pl) pushRx(0xF4);
        if (r && !pr) pushRx(0x75);
        if (!r && pr) pushRx(0xF5);
        return;
    }
    if (!(a & 3)) return;
    const bool onRelease = (a & 2) != 0;
    if (a & 1) {
        if (l && !pl) {
            const u8 before = b;
            set(0x06, 0x02);
            if (r && !pr) set(0x09, 0x08);
            else if (!r && pr && onRelease) b = u8((before & ~0x06) | 0x04);
            report();
        } else if (l) {
            if (r && !pr) set(0x09, 0x08), report();
            else if (!r && pr && onRelease) set(0x06, 0x04), report();
        } else if (r) {
            if (!pr) set(0x09, onRelease && pl ? 0x01 : 0x08), report();
            else if (onRelease && pl) set(0x09, 0x01), report();
        } else if (onRelease) {
            if (pl) {
                set(0x09, 0x01);
                if (pr) set(0x06, 0x04);
                report();
            } else if (pr) {
                set(0x06, 0x04), report();
            }
        }
        return;
    }
    // Reached when releases alone are to be reported. Clearing 0x08 here makes the left release
    // show up as new.
    if (!l && pl) {
        set(0x09, 0x01);
        if (!r && pr) set(0x06, 0x04);
        report();
    } else if (!r && pr) {
        set(0x06, 0x04), report();
    }
}

// The data is only checksummed, not kept. A recognised loader selects commonBoot as the receiver,
// with a fresh count and checksum for the second stage; anything else leaves customWrite_ at 0, so
// a following $22 does nothing.
void Ikbd::loadMemoryByte(u8 b) {
    crc_ = i32(crcStep(u32(crc_), b));
    if (--loadRemaining_ > 0) return;
    const bool known = std::find(std::begin(kKnownLoaders), std::end(kKnownLoaders), u32(crc_)) !=
                       std::end(kKnownLoaders);
    customRead_ = 0;
    if (known) {
        customWrite_ = 1;
        bootCount_ = 0;
        crc_ = i32(0xFFFFFFFFu);
    } else {
        customWrite_ = 0;
    }
}

// Tests the table after every byte, since the second stage announces no length. Until an entry
// matches, bytes are just counted; on a match the receiver is replaced and later bytes go to the
// program's own routine.
void Ikbd::commonBoot(u8 b) {
    crc_ = i32(crcStep(u32(crc_), b));
    ++bootCount_;
    for (const UploadDef& d : kDefs) {
        if (d.bytes != bootCount_ || d.crc != u32(crc_)) continue;
        customWrite_ = d.write;
        customRead_ = d.read;
        acia_.dropQueued();
        return;
    }
}

void Ikbd::customWriteDispatch(u8 b) {
    switch (customWrite_) {
    case 1: commonBoot(b); break;
    case 3: froggiesWrite(b); break;
    case 4: dragonnelsWrite(b); break;
    default: break;   // 2: the program ignores what the CPU sends
    }
}

void Ikbd::customReadDispatch() {
    if (customRead_ == 1) transbeauce2Read();
}

// Any byte is a request, whatever its value. The button wins over motion, and motion gives only a
// direction: 0xFC is -4 as a signed byte, 0x04 is +4.
void Ikbd::dragonnelsWrite(u8) {
    pushRx(customLeft_ ? 0x80 : lastCustomDy_ < 0 ? 0xFC : lastCustomDy_ > 0 ? 0x04 : 0x00);
}

// Sends one byte unasked, at each key event and each frame. Keys share bit positions with joystick
// 1's directions and fire, so both work at once: up arrow with space gives 0x81.
void Ikbd::transbeauce2Read() {
    const u8 v = u8((keyState_[0x48] ? 0x01 : 0) | (keyState_[0x50] ? 0x02 : 0) | (keyState_[0x4B] ? 0x04 : 0) |
                    (keyState_[0x4D] ? 0x08 : 0) | (keyState_[0x62] ? 0x40 : 0) | (keyState_[0x39] ? 0x80 : 0) |
                    (joy1 & 0x8F));
    pushRx(v);
}

void Ikbd::froggiesWrite(u8 b) {
    // Bit 7 ends the custom program through bootRom; no answer is sent.
    if (b & 0x80) {
        bootRom();
        return;
    }
    // Mouse and arrow keys are merged by OR, separately for each axis, using the previous frame's
    // motion.
    u8 v = lastCustomDy_ < 0 ? 0x7A : lastCustomDy_ > 0 ? 0x06 : 0x00;
    if (keyState_[0x48]) v |= 0x7A;
    if (keyState_[0x50]) v |= 0x06;
    u8 h = lastCustomDx_ < 0 ? 0x7A : lastCustomDx_ > 0 ? 0x06 : 0x00;
    if (keyState_[0x4B]) h |= 0x7A;
    if (keyState_[0x4D]) h |= 0x06;
    const u8 f = keyState_[0x70] ? 0x80 : u8(customLeft_ ? 0x80 : 0);
    // Request 1 is answered with the vertical byte alone, request 4 with a four-byte packet; other
    // values get no answer. The fire bit is added to both axes.
    if (b == 1) pushRx(v | f);
    else if (b == 4) send({0xFC, f, u8(h | f), u8(v | f)});
}
