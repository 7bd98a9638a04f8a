#pragma once
// The on-screen keyboard: a picture of the ST keyboard whose keys are pressed with the mouse.
// Shift, Control and Alternate latch until the next ordinary key has been clicked.
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "base/Types.h"
#include "ui/KeyboardKeys.h"

class Ikbd;

// The pictures the window shows, relative to the data folders: a photograph of the user's own
// when there is one, else the picture the build draws from `kKeys`.
constexpr const char* kKeyboardPhoto = "pic/Black_Keyboaard_AtariST.jpeg";
constexpr const char* kKeyboardPicture = "pic/keyboard.png";

// `photoPath` is loaded once; a failed load is not tried again, a different path is.
void drawKeyboardWindow(bool* open, Ikbd& ikbd, const std::string& photoPath);
// Lets go of the key held by the mouse and of every armed latching key.
void keyboardWindowReleaseAll(Ikbd& ikbd);

namespace varko::keyboardui {
// What a click does to the keys, for the window and the tests: each event goes to `send`.
using KeySink = std::function<void(u8 scancode, bool pressed)>;
void keyDown(int row, const KeySink& send);
void keyUp(int row, const KeySink& send);
void releaseAll(const KeySink& send);
bool armed(int row);   // a latching key armed, or the key the mouse holds
// The first row whose rectangle holds the point (fractions of the picture), -1 for none.
int keyAt(float x, float y);
// Where a window of `size` first opens in the work area: of the places under the screen's window
// and in the work area's corners, the one that hides the least of the screen's window (which
// counts four times) and of the `others` shown.
ImVec2 firstPlace(const ImRect& work, ImVec2 size, const ImRect* screen, const std::vector<ImRect>& others);
}  // namespace varko::keyboardui
