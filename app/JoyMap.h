#pragma once
// Host game controllers on the ST's two joystick ports: the role each controller has (by its
// GUID, kept in the settings), the port each one drives, and the composition of sticks, hats,
// buttons and the keyboard joystick into the two ST joystick bytes.
#include <GLFW/glfw3.h>

#include <cstdint>
#include <string>
#include <vector>

class App;

namespace stjoy {

constexpr int kSlots = 16;   // GLFW's joystick ids 0-15
constexpr uint8_t kUp = 1, kDown = 2, kLeft = 4, kRight = 8, kFire = 0x80;

// A key's press or release as the window's key callback reported it.
struct KeyEvent {
    int key;
    bool press;
};

// What the composition reads of the host. The GLFW one reads the real controllers and keyboard;
// tests give their own.
class Input {
public:
    virtual ~Input() = default;
    virtual bool present(int id) = 0;
    virtual std::string guid(int id) = 0;
    virtual std::string name(int id) = 0;
    // False when the controller has no gamepad mapping.
    virtual bool gamepad(int id, GLFWgamepadstate& state) = 0;
    virtual const float* axes(int id, int& count) = 0;
    virtual const unsigned char* buttons(int id, int& count) = 0;
    virtual const unsigned char* hats(int id, int& count) = 0;
    virtual bool keyDown(int key) = 0;
    // The key events since the last call, oldest first: a press and release between two reads
    // of keyDown leave no trace there.
    virtual std::vector<KeyEvent> takeKeyEvents() { return {}; }
};

// Called by the key callback in kiosk mode: the launcher reads its keys from these events.
void recordKeyEvent(int key, bool press);
// Forgets the events not read yet: those of a kiosk session that has ended.
void dropKeyEvents();

class GlfwInput : public Input {
public:
    explicit GlfwInput(GLFWwindow* w) : window_(w) {}
    bool present(int id) override;
    std::string guid(int id) override;
    std::string name(int id) override;
    bool gamepad(int id, GLFWgamepadstate& state) override;
    const float* axes(int id, int& count) override;
    const unsigned char* buttons(int id, int& count) override;
    const unsigned char* hats(int id, int& count) override;
    bool keyDown(int key) override;
    std::vector<KeyEvent> takeKeyEvents() override;

private:
    GLFWwindow* window_;
};

// Per slot, the digital inputs seen released since the slot was last found empty: a button held
// when a controller is first read does not count until it has been let go once.
extern uint8_t trustedDigital[kSlots];

// The port each present controller drives (-1 none), from the roles (null: all automatic).
void assignPorts(Input& in, const int8_t* roles, bool autoAssign, int assigned[kSlots]);
// One controller's direction bits from its sticks (analog) and from its d-pad, hat and buttons
// (digital, fire as bit 7), before the trust of its digital inputs is applied.
void stickBits(Input& in, int id, float deadzone, uint8_t& analog, uint8_t& digital);
// One controller's ST joystick bits, with the trust of its digital inputs updated.
uint8_t readStick(Input& in, int id, float deadzone);
void compose(Input& in, bool keyboardJoystick, int keyboardPort, float deadzone, uint8_t& port0, uint8_t& port1,
             const int8_t* roles, bool autoAssign);
void compose(GLFWwindow* w, bool keyboardJoystick, int keyboardPort, float deadzone, uint8_t& port0,
             uint8_t& port1, const int8_t* roles, bool autoAssign);
void debug(Input& in, bool keyboardJoystick, int keyboardPort, float deadzone);

}  // namespace stjoy

std::string joyGuid(int id);
void joyResolveRoles(const App& a, stjoy::Input& in, int8_t roles[stjoy::kSlots]);
void joymapParse(App& a, const std::string& text);
// The start-up console line on the joysticks: a pad is named only when one is attached.
std::string joystickConsoleLine(const App& a, stjoy::Input& in);
std::string joymapSerialize(const App& a);
// The joystick window: the keyboard joystick, the dead zone, the bytes sent and every controller.
void drawJoystickWindow(App& a, stjoy::Input& in, uint8_t port0, uint8_t port1);
void drawJoystickWindow(App& a, GLFWwindow* window, uint8_t port0, uint8_t port1);
void drawJoystickAxisBar(const char* name, float value, float deadZone);
void drawJoyDirLed(const char* label, bool on);
// The joystick settings the window changed, into the settings file.
void saveJoySettings(App& a);
// The joystick step of a main-loop pass: both port bytes to the machine, the analog stick of the
// first gamepad to the STE's paddle 0, pad X and Y as Space and Return, and the debug log.
void joystickStep(App& a, stjoy::Input& in, bool keyboardWanted);
