#pragma once
// Host keys to Atari ST scancodes: by the character the host layout prints on the key, corrected
// for the keyboard country of the running TOS, else by the key's place on a US keyboard.
#include <cstdint>
#include <vector>

namespace varko::stkeys {

// The TOS keyboard country: 0 US, 1 DE, 2 FR, 3 UK, others use the base table; -1 none known.
extern int g_kbdCountry;

uint8_t positionalScancode(int key);
unsigned utf8First(const char* text);
uint8_t symbolicForCountry(unsigned codePoint);
// The mapping with the host's key name given; scancodeFor asks GLFW for that name.
uint8_t scancodeForName(int glfwKey, const char* keyName);
uint8_t scancodeFor(int glfwKey, int platformScancode);
void setCountryFromTos(const std::vector<uint8_t>& romImage);

}  // namespace varko::stkeys
