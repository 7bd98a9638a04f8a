#pragma once
// Small controls shared by the shell's bars and windows.

// A button at its natural size that shows `tooltip` while the pointer is over it; true on a click.
bool IconButton(const char* label, const char* tooltip);
