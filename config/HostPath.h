#pragma once
// Host file-path syntax: pure string functions for POSIX and Windows paths.

#include <cstddef>
#include <string>

namespace varko::hostpath {

enum class Style { Posix = 0, Windows = 1 };

// The syntax of the host this program runs on.
#ifdef _WIN32
inline constexpr Style kHostStyle = Style::Windows;
#else
inline constexpr Style kHostStyle = Style::Posix;
#endif

std::size_t rootPrefixLen(const std::string& p, Style s);
bool hasDriveLetter(const std::string& p);
bool isAbsolute(const std::string& p, Style s);
std::string normalizeSeparators(std::string p, Style s);
std::string stripTrailingSep(std::string p, Style s);
std::string join(const std::string& base, const std::string& rel, Style s);
std::string lexicalAbsolute(const std::string& p, const std::string& base, Style s);
std::string currentDir();
std::string makeAbsolute(const std::string& p);

}  // namespace varko::hostpath
