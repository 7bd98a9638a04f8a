#pragma once
// The UI's fonts as files: read whole and checked before the UI library's font loader sees them.
// That loader trusts the tables a TrueType file lists, so a file cut short, empty or not a font
// at all would be read past its end or refused with an assertion.
#include <cstddef>
#include <string>
#include <vector>

// Why these bytes are no font the loader can use ("" when they are one): "empty", "cut short",
// "not a TrueType font".
std::string fontFileDamage(const unsigned char* data, std::size_t size);

// The font file at `path`, which its caller found there, read into `bytes`; "" when it is whole
// and usable, otherwise why not ("unreadable", "too large", or the damage above).
std::string readFontFile(const std::string& path, std::vector<unsigned char>& bytes);
