#pragma once
// The UI's fonts as files: read whole and checked before the UI library's font loader sees them.
// That loader trusts the tables a TrueType file lists and the offsets inside them, so a file cut
// short, empty, damaged or not a font at all would be read past its end or stop the program with
// an assertion.
#include <cstddef>
#include <string>
#include <vector>

// Why these bytes are no font the loader can use ("" when they are one): "empty", "cut short",
// "not a TrueType font", "CFF outlines", "damaged metrics", "damaged glyph table", "damaged
// character map", "unknown character map", "glyphs too large". Everything the loader follows for
// the code points U+0000 to U+FFFF is checked: each glyph's place and outline, the character
// map's glyph places and the glyphs it leads to, each glyph's metrics, and glyph sizes the atlas
// can hold at the sizes the UI draws.
std::string fontFileDamage(const unsigned char* data, std::size_t size);

// The font file at `path`, which its caller found there, read into `bytes`; "" when it is whole
// and usable, otherwise why not ("unreadable", "too large", or the damage above).
std::string readFontFile(const std::string& path, std::vector<unsigned char>& bytes);
