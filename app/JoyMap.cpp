// Host game controllers on the ST's two joystick ports.
#include "app/JoyMap.h"

#include <cstdio>

#include "app/App.h"

namespace stjoy {

// Turns host controllers and, if wanted, the keyboard into one byte for each ST joystick port.
// joystickStep drives it each pass: joyResolveRoles looks up saved roles by controller GUID,
// assignPorts gives controllers their ports, and compose merges what readStick returns for them
// before the result goes to the machine. Host access goes through the Input interface, which
// GlfwInput implements with GLFW calls. trustedDigital is state kept between passes: for each
// slot, the digital bits that have been seen released and may therefore count.
uint8_t trustedDigital[kSlots] = {};

bool GlfwInput::present(int id) { return glfwJoystickPresent(id) == GLFW_TRUE; }

std::string GlfwInput::guid(int id) {
    const char* g = glfwGetJoystickGUID(id);
    // GLFW returns null for an absent controller, and a std::string must not be built from null.
    return g ? g : "";
}

std::string GlfwInput::name(int id) {
    const char* n = glfwGetJoystickName(id);
    return n ? n : "?";
}

bool GlfwInput::gamepad(int id, GLFWgamepadstate& state) { return glfwGetGamepadState(id, &state) == GLFW_TRUE; }

const float* GlfwInput::axes(int id, int& count) {
    count = 0;
    return glfwGetJoystickAxes(id, &count);
}

const unsigned char* GlfwInput::buttons(int id, int& count) {
    count = 0;
    return glfwGetJoystickButtons(id, &count);
}

const unsigned char* GlfwInput::hats(int id, int& count) {
    count = 0;
    return glfwGetJoystickHats(id, &count);
}

// joyGuid builds its GlfwInput without a window, so the pointer is tested before GLFW gets it.
bool GlfwInput::keyDown(int key) { return window_ && glfwGetKey(window_, key) == GLFW_PRESS; }

namespace {
// Key events wait here from the callback to the next pass; a pass takes them all. The bound only
// matters while no pass reads them.
constexpr std::size_t kMaxKeyEvents = 64;
std::vector<KeyEvent> s_keyEvents;
}  // namespace

void recordKeyEvent(int key, bool press) {
    // When the queue is full the newest event is dropped and the older ones keep their order.
    if (s_keyEvents.size() < kMaxKeyEvents) s_keyEvents.push_back({key, press});
}

void dropKeyEvents() { s_keyEvents.clear(); }

std::vector<KeyEvent> GlfwInput::takeKeyEvents() {
    std::vector<KeyEvent> taken;
    // The swap hands over the whole queue and leaves it empty in one step.
    taken.swap(s_keyEvents);
    return taken;
}

// Saved roles go first, then controllers without one (-1) fill what is left, port 1 before port 0.
// With three such controllers in slots 0, 1 and 2 and autoAssign on, slot 0 gets port 1, slot 1
// gets port 0 and slot 2 stays at -1. Role 2 keeps a controller off both ports. Two controllers
// saved for the same port both get it, and compose merges them.
void assignPorts(Input& in, const int8_t* roles, bool autoAssign, int assigned[kSlots]) {
    bool taken[2] = {false, false};
    for (int id = 0; id < kSlots; ++id) {
        assigned[id] = -1;
        const int role = roles ? roles[id] : -1;
        if ((role == 0 || role == 1) && in.present(id)) assigned[id] = role, taken[role] = true;
    }
    // autoAssign governs only port 0; a free port 1 is filled either way.
    bool port0Closed = !autoAssign || taken[0];
    for (int id = 0; id < kSlots; ++id) {
        if ((roles ? roles[id] : -1) != -1 || !in.present(id)) continue;
        if (!taken[1]) {
            assigned[id] = 1, taken[1] = true;
        } else if (!port0Closed) {
            assigned[id] = 0, port0Closed = true;
        }
    }
}

// Analog and digital bits are kept apart because readStick filters only the digital ones. A
// controller GLFW has a gamepad mapping for uses the named axes and buttons; others go by raw
// axis, hat and button numbers.
void stickBits(Input& in, int id, float d, uint8_t& analog, uint8_t& digital) {
    analog = digital = 0;
    if (!in.present(id)) return;
    GLFWgamepadstate g;
    if (in.gamepad(id, g)) {
        const float x = g.axes[GLFW_GAMEPAD_AXIS_LEFT_X], y = g.axes[GLFW_GAMEPAD_AXIS_LEFT_Y];
        // GLFW's Y axis is negative upwards. The comparisons are strict, so a stick resting at
        // exactly 0 gives no direction even with a dead zone of 0.
        if (y < -d) analog |= kUp;
        else if (y > d) analog |= kDown;
        if (x < -d) analog |= kLeft;
        else if (x > d) analog |= kRight;
        auto down = [&g](int b) { return g.buttons[b] == GLFW_PRESS; };
        if (down(GLFW_GAMEPAD_BUTTON_DPAD_UP)) digital |= kUp;
        if (down(GLFW_GAMEPAD_BUTTON_DPAD_DOWN)) digital |= kDown;
        if (down(GLFW_GAMEPAD_BUTTON_DPAD_LEFT)) digital |= kLeft;
        if (down(GLFW_GAMEPAD_BUTTON_DPAD_RIGHT)) digital |= kRight;
        for (int b : {GLFW_GAMEPAD_BUTTON_A, GLFW_GAMEPAD_BUTTON_B, GLFW_GAMEPAD_BUTTON_LEFT_BUMPER,
                      GLFW_GAMEPAD_BUTTON_RIGHT_BUMPER, GLFW_GAMEPAD_BUTTON_LEFT_THUMB, GLFW_GAMEPAD_BUTTON_RIGHT_THUMB})
            if (down(b)) digital |= kFire;
    } else {
        int na = 0, nh = 0, nb = 0;
        const float* a = in.axes(id, na);
        if (a && na >= 2) {
            if (a[0] < -d) analog |= kLeft;
            else if (a[0] > d) analog |= kRight;
            if (a[1] < -d) analog |= kUp;
            else if (a[1] > d) analog |= kDown;
        }
        const unsigned char* h = in.hats(id, nh);
        if (h && nh > 0) {
            if (h[0] & GLFW_HAT_UP) digital |= kUp;
            if (h[0] & GLFW_HAT_DOWN) digital |= kDown;
            if (h[0] & GLFW_HAT_LEFT) digital |= kLeft;
            if (h[0] & GLFW_HAT_RIGHT) digital |= kRight;
        }
        const unsigned char* b = in.buttons(id, nb);
        auto down = [b](int i) { return b[i] == GLFW_PRESS; };
        // The button count picks the layout. Buttons left out of fire, 2 and 3 here and 1 and 2 on
        // smaller pads, are the ones padAux reads as X and Y.
        if (b && nb >= 16) {
            if (down(12)) digital |= kUp;
            if (down(13)) digital |= kDown;
            if (down(14)) digital |= kLeft;
            if (down(15)) digital |= kRight;
            for (int i : {0, 1, 4, 5, 6, 7, 8, 9, 10, 11})
                if (down(i)) digital |= kFire;
        } else if (b && nb >= 2) {
            for (int i = 0; i < nb; ++i)
                if (i != 1 && i != 2 && down(i)) digital |= kFire;
        } else if (b && nb == 1 && down(0)) {
            digital |= kFire;
        }
    }
}

uint8_t readStick(Input& in, int id, float d) {
    if (!in.present(id)) {
        trustedDigital[id] = 0;
        return 0;
    }
    uint8_t analog = 0, digital = 0;
    stickBits(in, id, d, analog, digital);
    // A digital bit counts only once it has been read as released. A button that reads as down
    // from the first pass on is ignored until it comes up, and its next press works. Analog
    // directions pass unfiltered.
    const uint8_t result = uint8_t(analog | (digital & trustedDigital[id]));
    trustedDigital[id] |= uint8_t(~digital);
    return result;
}

void compose(Input& in, bool keyboardJoystick, int keyboardPort, float deadzone, uint8_t& port0, uint8_t& port1,
             const int8_t* roles, bool autoAssign) {
    uint8_t port[2] = {0, 0};
    if (keyboardJoystick) {
        uint8_t k = 0;
        if (in.keyDown(GLFW_KEY_UP)) k |= kUp;
        if (in.keyDown(GLFW_KEY_DOWN)) k |= kDown;
        if (in.keyDown(GLFW_KEY_LEFT)) k |= kLeft;
        if (in.keyDown(GLFW_KEY_RIGHT)) k |= kRight;
        if (in.keyDown(GLFW_KEY_RIGHT_CONTROL)) k |= kFire;
        // The mask keeps the index at 0 or 1 whatever port number is passed.
        port[keyboardPort & 1] |= k;
    }
    int assigned[kSlots];
    assignPorts(in, roles, autoAssign, assigned);
    // The 0.95 ceiling leaves room for a full push, which reads 1.0, to register.
    const float d = deadzone < 0 ? 0.0f : deadzone > 0.95f ? 0.95f : deadzone;
    for (int id = 0; id < kSlots; ++id)
        if (assigned[id] >= 0) port[assigned[id]] |= readStick(in, id, d);
    port0 = port[0], port1 = port[1];
}

void compose(GLFWwindow* w, bool keyboardJoystick, int keyboardPort, float deadzone, uint8_t& port0,
             uint8_t& port1, const int8_t* roles, bool autoAssign) {
    GlfwInput in(w);
    compose(in, keyboardJoystick, keyboardPort, deadzone, port0, port1, roles, autoAssign);
}

void debug(Input& in, bool keyboardJoystick, int keyboardPort, float deadzone) {
    for (int id = 0; id < kSlots; ++id) {
        if (!in.present(id)) continue;
        std::fprintf(stderr, "[joy] jid=%d \"%s\"", id, in.name(id).c_str());
        GLFWgamepadstate g;
        if (in.gamepad(id, g))
            std::fprintf(stderr, " gamepad=%s | LX=%+.2f LY=%+.2f RX=%+.2f RY=%+.2f", "YES", g.axes[0], g.axes[1],
                         g.axes[2], g.axes[3]);
        else
            std::fprintf(stderr, " gamepad=%s", "no");
        int na = 0, nb = 0;
        const float* a = in.axes(id, na);
        std::fprintf(stderr, " | axes(%d):", na);
        for (int i = 0; i < na; ++i) std::fprintf(stderr, " a%d=%+.2f", i, a ? a[i] : 0.0f);
        const unsigned char* b = in.buttons(id, nb);
        std::fprintf(stderr, " | btns(%d):", nb);
        for (int i = 0; i < nb; ++i)
            if (b && b[i] == GLFW_PRESS) std::fprintf(stderr, " %d", i);
        // This goes through readStick, so printing also updates trustedDigital, even for
        // controllers that hold no port.
        std::fprintf(stderr, " -> ST=$%02X\n", readStick(in, id, deadzone));
    }
    uint8_t p0 = 0, p1 = 0;
    // Composed with no saved roles and auto-assignment on, so these ports can differ from the ones
    // joystickStep uses.
    compose(in, keyboardJoystick, keyboardPort, deadzone, p0, p1, nullptr, true);
    std::fprintf(stderr, "[joy] composed: port0=$%02X port1=$%02X (dz=%.2f)\n", p0, p1, deadzone);
}

}  // namespace stjoy

std::string joyGuid(int id) {
    stjoy::GlfwInput in(nullptr);
    return in.present(id) ? in.guid(id) : std::string();
}

void joyResolveRoles(const App& a, stjoy::Input& in, int8_t roles[stjoy::kSlots]) {
    for (int id = 0; id < stjoy::kSlots; ++id) {
        roles[id] = -1;
        if (!in.present(id)) continue;
        const std::string g = in.guid(id);
        if (g.empty()) continue;
        // A GUID names a controller model rather than one device, so two alike share the saved
        // role. Controllers without an entry stay at -1, open to auto-assignment.
        if (auto it = a.joyRoles.find(g); it != a.joyRoles.end()) roles[id] = it->second;
    }
}

std::string joystickConsoleLine(const App& a, stjoy::Input& in) {
    int8_t roles[stjoy::kSlots];
    joyResolveRoles(a, in, roles);
    int assigned[stjoy::kSlots];
    stjoy::assignPorts(in, roles, a.joyAutoAssign, assigned);
    std::string pads;
    // Only the first controller present is described, since pads is no longer empty after it.
    for (int id = 0; id < stjoy::kSlots; ++id)
        if (in.present(id) && pads.empty())
            pads = assigned[id] >= 0 ? "USB pad auto-detected (port " + std::to_string(assigned[id]) + ")"
                                     : "USB pad detected (no port free)";
    if (pads.empty()) pads = "no USB pad attached";
    return "[main] Joystick: " + pads + " | F11 = keyboard emulation (arrows + right Ctrl) | \"Joystick\" menu\n";
}

// Reads comma-separated "guid:role" pieces, where the role is 0, 1 or x: "ab:0,cd:x" stores 0 for
// ab and 2 for cd. Old roles are cleared first, even for empty text. A piece with no colon, no
// GUID or another role character is skipped, and a repeated GUID keeps its last role.
void joymapParse(App& a, const std::string& text) {
    a.joyRoles.clear();
    size_t start = 0;
    while (start <= text.size() && !text.empty()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        const std::string piece = text.substr(start, end - start);
        const size_t colon = piece.rfind(':');
        if (colon != std::string::npos && colon > 0 && colon + 1 < piece.size()) {
            const char r = piece[colon + 1];
            const int role = r == '0' ? 0 : r == '1' ? 1 : r == 'x' ? 2 : -1;
            if (role >= 0) a.joyRoles[piece.substr(0, colon)] = int8_t(role);
        }
        // After the last piece end is text.size(), so start passes it and the loop ends.
        start = end + 1;
    }
}

// Writes the form joymapParse reads, so 0, 1 and 2 survive the round trip.
std::string joymapSerialize(const App& a) {
    std::string out;
    for (const auto& [guid, role] : a.joyRoles) {
        if (role == -1) continue;
        if (!out.empty()) out += ',';
        out += guid + ':' + (role == 0 ? "0" : role == 1 ? "1" : "x");
    }
    return out;
}

namespace {

// Buttons X and Y of the controllers on the ST's ports: bit 0 X, bit 1 Y.
unsigned padAux(stjoy::Input& in, const int assigned[stjoy::kSlots]) {
    unsigned aux = 0;
    for (int id = 0; id < stjoy::kSlots; ++id) {
        if (assigned[id] < 0) continue;
        GLFWgamepadstate g;
        if (in.gamepad(id, g)) {
            aux |= (g.buttons[GLFW_GAMEPAD_BUTTON_X] == GLFW_PRESS ? 1u : 0u) |
                   (g.buttons[GLFW_GAMEPAD_BUTTON_Y] == GLFW_PRESS ? 2u : 0u);
            continue;
        }
        int n = 0;
        const unsigned char* b = in.buttons(id, n);
        if (!b) continue;
        auto down = [b](int i) { return b[i] == GLFW_PRESS ? 1u : 0u; };
        // Button 2 or 1 gives bit 0 and the one after it bit 1; a two-button pad has only bit 0.
        if (n >= 16) aux |= down(2) | down(3) << 1;
        else if (n >= 3) aux |= down(1) | down(2) << 1;
        else if (n == 2) aux |= down(1);
    }
    return aux;
}

}  // namespace

void joystickStep(App& a, stjoy::Input& in, bool keyboardWanted) {
    static unsigned prevAux = 0;
    static unsigned t = 0;
    // While the UI wants the keyboard, the emulated stick works only with the mouse captured.
    const bool k = a.kbdJoystick && (a.mouseCaptured || !keyboardWanted);
    int8_t roles[stjoy::kSlots];
    joyResolveRoles(a, in, roles);
    uint8_t p0 = 0, p1 = 0;
    stjoy::compose(in, k, a.kbdJoyPort, a.joyDeadzone, p0, p1, roles, a.joyAutoAssign);
    int assigned[stjoy::kSlots];
    // compose does not return its assignment, so it is worked out again from the same roles, for
    // the port 0 test and for padAux.
    stjoy::assignPorts(in, roles, a.joyAutoAssign, assigned);
    bool port0 = k && a.kbdJoyPort == 0;
    for (int p : assigned) port0 = port0 || p == 0;
    a.joyHoldsPort0 = port0;
    // The sticks read as released while the menu is open, but joyHoldsPort0 above still reflects
    // who owns the port.
    if (a.kioskMenuOpen) p0 = p1 = 0;
    if (a.machine) {
        Machine& m = *a.machine;
        m.setJoysticks(p0, p1);
        for (int id = 0; id < stjoy::kSlots; ++id) {
            GLFWgamepadstate g;
            // The first mapped gamepad supplies the raw stick position, whether or not it holds a
            // port.
            if (!in.present(id) || !in.gamepad(id, g)) continue;
            m.setPadStick(g.axes[GLFW_GAMEPAD_AXIS_LEFT_X], g.axes[GLFW_GAMEPAD_AXIS_LEFT_Y]);
            break;
        }
    }
    // Pad X and Y are the ST's Space and Return keys.
    const unsigned aux = a.kioskMenuOpen ? 0 : padAux(in, assigned);
    if (a.ikbd) {
        // Only changes are sent: going from 1 to 3 leaves Space alone and presses Return. Opening
        // the menu makes aux 0, which releases whichever of the two was held.
        if ((aux ^ prevAux) & 1) a.ikbd->keyEvent(0x39, aux & 1);
        if ((aux ^ prevAux) & 2) a.ikbd->keyEvent(0x1C, (aux & 2) != 0);
    }
    prevAux = aux;
    a.stJoy[0] = p0, a.stJoy[1] = p1;
    // Prints on every 16th call while debugging is on.
    if (a.debugJoy && ++t % 16 == 0) stjoy::debug(in, k, a.kbdJoyPort, a.joyDeadzone);
}
