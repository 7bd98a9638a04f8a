/*
 * Handles host paths as text alone: only currentDir asks the system for anything, so a ".." is cut
 * from the string without following symbolic links. The joining functions first turn Windows
 * backslashes into "/", because rootPrefixLen and the slash tests look for "/" alone. makeAbsolute
 * feeds the current folder to lexicalAbsolute, which uses rootPrefixLen to keep ".." from eating
 * into the root.
 */
#include "config/HostPath.h"

#include <algorithm>

#ifdef _WIN32
#include <direct.h>
#else
#include <unistd.h>
#endif

namespace varko::hostpath {

namespace {

// Drive letters are ASCII whatever the process locale says a letter is.
bool isAsciiAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool endsWithSlash(const std::string& s) { return !s.empty() && s.back() == '/'; }

}  // namespace

// Length of the part that ".." may not remove: 1 for "/a", 3 for "C:/a", 2 for "C:a", and 9 for
// "//srv/sh/dir", where server and share both belong to the root. Expects normalized separators.
std::size_t rootPrefixLen(const std::string& p, Style s) {
    if (s == Style::Posix || p.size() < 2) return (!p.empty() && p[0] == '/') ? 1 : 0;
    if (p[0] == '/' && p[1] == '/') {
        const std::size_t server = p.find('/', 2);
        if (server == std::string::npos) return p.size();
        const std::size_t share = p.find('/', server + 1);
        if (share == std::string::npos) return p.size();
        return share + 1;
    }
    if (hasDriveLetter(p)) {
        if (p.size() == 2) return 2;
        return p[2] == '/' ? 3 : 2;
    }
    return p[0] == '/' ? 1 : 0;
}

bool hasDriveLetter(const std::string& p) { return p.size() >= 2 && isAsciiAlpha(p[0]) && p[1] == ':'; }

bool isAbsolute(const std::string& p, Style s) {
    if (p.empty()) return false;
    if (s == Style::Posix) return p[0] == '/';
    // Accepts both slashes because join tests its argument before normalizing it. "C:a" counts as
    // absolute too, so no base is put before it.
    return hasDriveLetter(p) || p[0] == '\\' || p[0] == '/';
}

std::string normalizeSeparators(std::string p, Style s) {
    if (s == Style::Windows) std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

std::string stripTrailingSep(std::string p, Style s) {
    // "C:/" is the drive's root, while "C:" means the current folder on that drive, so this slash
    // has to stay.
    if (s == Style::Windows && p.size() == 3 && hasDriveLetter(p) && p[2] == '/') return p;
    while (p.size() > 2 && p.back() == '/') p.pop_back();
    return p;
}

std::string join(const std::string& base, const std::string& rel, Style s) {
    if (rel.empty()) return normalizeSeparators(base, s);
    if (base.empty() || isAbsolute(rel, s)) return normalizeSeparators(rel, s);
    std::string out = normalizeSeparators(base, s);
    if (!endsWithSlash(out)) out += '/';
    out += normalizeSeparators(rel, s);
    return out;
}

std::string lexicalAbsolute(const std::string& path, const std::string& baseIn, Style s) {
    const std::string p = normalizeSeparators(path, s);
    const std::string base = normalizeSeparators(baseIn, s);
    std::string out;
    if (!isAbsolute(p, s) && !base.empty()) {
        out = base;
        if (!endsWithSlash(out)) out += '/';
    }
    // A path that ends on "." or ".." names the folder itself, which keeps no slash after it.
    auto dropTrailingSlash = [&out, s] {
        if (out.size() > std::max<std::size_t>(rootPrefixLen(out, s), 1) && endsWithSlash(out)) out.pop_back();
    };
    std::size_t i = 0;
    while (i < p.size()) {
        const std::size_t slash = p.find('/', i);
        const bool hasSlash = slash != std::string::npos;
        const std::size_t end = hasSlash ? slash : p.size();
        const std::string seg = p.substr(i, end - i);
        i = hasSlash ? slash + 1 : p.size();

        if (seg == ".") {
            if (!hasSlash) dropTrailingSlash();
            continue;
        }
        if (seg == "..") {
            // Dropping the final slash lets rfind reach the one before the last folder: "/a/b/"
            // becomes "/a/b", then "/a/". At "/" or "C:/" nothing is dropped and the root
            // survives.
            if (out.size() > rootPrefixLen(out, s) && endsWithSlash(out)) out.pop_back();
            const std::size_t root = rootPrefixLen(out, s);
            const std::size_t last = out.rfind('/');
            if (last == std::string::npos) {
                out = root == 0 ? std::string("/") : out.substr(0, root);
            } else {
                out.resize(std::max(last + 1, root));
            }
            if (!hasSlash) dropTrailingSlash();
            continue;
        }
        out += seg;
        if (hasSlash) out += '/';
    }
    return out;
}

std::string currentDir() {
    char buf[4096];
#ifdef _WIN32
    // A failure gives an empty string, which makes lexicalAbsolute leave a relative path without a
    // base.
    if (!_getcwd(buf, sizeof buf)) return {};
    return normalizeSeparators(buf, Style::Windows);
#else
    // A backslash is an ordinary file-name character on POSIX hosts, so it is kept.
    if (!getcwd(buf, sizeof buf)) return {};
    return buf;
#endif
}

std::string makeAbsolute(const std::string& p) { return lexicalAbsolute(p, currentDir(), kHostStyle); }

}  // namespace varko::hostpath
