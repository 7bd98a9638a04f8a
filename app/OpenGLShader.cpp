/*
 * Builds a linked GL program from a vertex and a fragment source that carry no #version line of
 * their own. The driver's GLSL version string is turned into a list of dialects, newest first, and
 * both stages are compiled under each until one accepts them. The GL functions are fetched through
 * GLFW on first use into a table shared by the whole file, so a GL context must be current.
 * Failures return 0 and leave a message in the caller's optional error string.
 */
#include "app/OpenGLShader.h"

#define GLFW_INCLUDE_GLEXT
#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace varko {
namespace {

// The text put before a shader's source. versionLine has to begin with "#version " and end in a
// newline, because the log line cuts the number out by position.
struct GlslDialect {
    const char* versionLine;
    const char* preamble;
};
// GLSL ES gives fragment shaders no default float precision, so the preamble has to declare one.
constexpr GlslDialect kEs = {"#version 300 es\n", "precision highp float;\nprecision highp int;\n"};

struct Gl {
    PFNGLCREATESHADERPROC createShader;
    PFNGLSHADERSOURCEPROC shaderSource;
    PFNGLCOMPILESHADERPROC compileShader;
    PFNGLGETSHADERIVPROC getShaderiv;
    PFNGLGETSHADERINFOLOGPROC getShaderInfoLog;
    PFNGLDELETESHADERPROC deleteShader;
    PFNGLCREATEPROGRAMPROC createProgram;
    PFNGLATTACHSHADERPROC attachShader;
    PFNGLLINKPROGRAMPROC linkProgram;
    PFNGLGETPROGRAMIVPROC getProgramiv;
    PFNGLGETPROGRAMINFOLOGPROC getProgramInfoLog;
    PFNGLDELETEPROGRAMPROC deleteProgram;
    PFNGLBINDATTRIBLOCATIONPROC bindAttribLocation;
};
// The pointers may be called only after loadEntryPoints has succeeded, which entryPointsLoaded_
// records.
Gl gl;
bool entryPointsLoaded_ = false;

// Tries every name even after a miss, and reports success only when all were found.
bool loadEntryPoints() {
    bool ok = true;
    ok &= loadGlEntryPoint(gl.createShader, "glCreateShader");
    ok &= loadGlEntryPoint(gl.shaderSource, "glShaderSource");
    ok &= loadGlEntryPoint(gl.compileShader, "glCompileShader");
    ok &= loadGlEntryPoint(gl.getShaderiv, "glGetShaderiv");
    ok &= loadGlEntryPoint(gl.getShaderInfoLog, "glGetShaderInfoLog");
    ok &= loadGlEntryPoint(gl.deleteShader, "glDeleteShader");
    ok &= loadGlEntryPoint(gl.createProgram, "glCreateProgram");
    ok &= loadGlEntryPoint(gl.attachShader, "glAttachShader");
    ok &= loadGlEntryPoint(gl.linkProgram, "glLinkProgram");
    ok &= loadGlEntryPoint(gl.getProgramiv, "glGetProgramiv");
    ok &= loadGlEntryPoint(gl.getProgramInfoLog, "glGetProgramInfoLog");
    ok &= loadGlEntryPoint(gl.deleteProgram, "glDeleteProgram");
    ok &= loadGlEntryPoint(gl.bindAttribLocation, "glBindAttribLocation");
    return ok;
}

void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// Returns a shader the caller must delete, or 0 with the failed one already deleted. quiet
// silences only the console; the error text is set either way.
unsigned compileOne(unsigned stage, const char* versionLine, const char* preamble, const char* source,
                    std::string* error, bool quiet) {
    const GLuint sh = gl.createShader(stage);
    if (sh == 0) {
        setError(error, "glCreateShader returned 0");
        return 0;
    }
    const char* parts[3] = {versionLine, preamble, source};
    // GL joins the three strings in order, which keeps #version ahead of everything else. Null
    // lengths mean that each string ends at its zero byte.
    gl.shaderSource(sh, 3, parts, nullptr);
    gl.compileShader(sh);
    GLint ok = 0;
    gl.getShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (ok) return sh;
    char log[2048] = {};
    gl.getShaderInfoLog(sh, sizeof log - 1, nullptr, log);
    const std::string text = std::string("shader compile failed: ") + log;
    setError(error, text);
    if (!quiet) std::fprintf(stderr, "[CRT] %s\n", text.c_str());
    gl.deleteShader(sh);
    return 0;
}

// Lists the dialects worth trying for a GLSL version string. A null or unreadable string gives
// version 0, which admits them all.
std::vector<GlslDialect> dialectsFor(const char* v) {
    // An ES driver's string contains "ES ", as in "OpenGL ES GLSL ES 3.00", and desktop dialects
    // would be of no use there.
    if (v && std::strstr(v, "ES ")) return {kEs};
    int major = 0, minor = 0;
    if (v) std::sscanf(v, "%d.%d", &major, &minor);
    // A one-digit minor counts as tens, so "1.5" and "1.50" both give 150, and "4.60" gives 460.
    const int version = major * 100 + (minor <= 9 ? minor * 10 : minor);
    std::vector<GlslDialect> out;
    for (const auto& [n, line] : {std::pair{150, "#version 150\n"}, std::pair{140, "#version 140\n"},
                                  std::pair{130, "#version 130\n"}})
        if (version == 0 || version >= n) out.push_back({line, "\n"});
    // Added whatever the version is, so the list is never empty and the oldest dialect is the last
    // resort.
    out.push_back({"#version 120\n", "\n"});
    return out;
}

}  // namespace

void* glEntryPoint(const char* name) { return reinterpret_cast<void*>(glfwGetProcAddress(name)); }

std::string glslDialectsFor(const char* versionString) {
    std::string s;
    for (const GlslDialect& d : dialectsFor(versionString)) s += d.versionLine;
    return s;
}

// The caller owns the program returned. Both shaders are released on every path, so nothing else
// is left to free.
unsigned compileShaderProgram(const char* vertexSource, const char* fragmentSource, std::string* error) {
    if (!entryPointsLoaded_) {
        if (!loadEntryPoints()) {
            setError(error, "GL 3.x entry points unavailable");
            std::fprintf(stderr, "[CRT] GL 3.x entry points unavailable \xE2\x80\x94 CRT effects disabled\n");
            return 0;
        }
        // Set only on success, so a failed load is tried again at the next call.
        entryPointsLoaded_ = true;
    }
    const auto dialects = dialectsFor(reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION)));
    GLuint vs = 0, fs = 0;
    const GlslDialect* chosen = nullptr;
    for (size_t i = 0; i < dialects.size() && !chosen; ++i) {
        // A refused dialect is expected while others remain, so only the last one prints its
        // failure. For GLSL 4.60 that is 120, after 150, 140 and 130.
        const bool quiet = i + 1 < dialects.size();
        vs = compileOne(GL_VERTEX_SHADER, dialects[i].versionLine, dialects[i].preamble, vertexSource, error, quiet);
        if (!vs) continue;
        fs = compileOne(GL_FRAGMENT_SHADER, dialects[i].versionLine, dialects[i].preamble, fragmentSource, error,
                        quiet);
        // Both stages must share a dialect, so the vertex shader is dropped too and compiled again
        // under the next one.
        if (!fs) {
            gl.deleteShader(vs);
            continue;
        }
        chosen = &dialects[i];
    }
    if (!chosen) return 0;
    setError(error, "");
    // Skips the nine characters of "#version ", leaving "150" once the newline is removed.
    std::string version = chosen->versionLine + 9;
    if (!version.empty() && version.back() == '\n') version.pop_back();
    const char* driver = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    std::fprintf(stderr, "[CRT] GLSL %s (driver: %s)\n", version.c_str(), driver ? driver : "?");
    const GLuint prog = gl.createProgram();
    if (prog == 0) {
        gl.deleteShader(vs);
        gl.deleteShader(fs);
        setError(error, "glCreateProgram returned 0");
        return 0;
    }
    gl.attachShader(prog, vs);
    gl.attachShader(prog, fs);
    // A location binding takes effect at the next link, so it has to come before linkProgram. It
    // fixes aPos at attribute 0.
    gl.bindAttribLocation(prog, 0, "aPos");
    gl.linkProgram(prog);
    GLint linked = 0;
    gl.getProgramiv(prog, GL_LINK_STATUS, &linked);
    // GL keeps an attached shader alive until its program is deleted, so both can be released here
    // whether or not the link worked.
    gl.deleteShader(vs);
    gl.deleteShader(fs);
    if (linked) return prog;
    char log[2048] = {};
    gl.getProgramInfoLog(prog, sizeof log - 1, nullptr, log);
    const std::string text = std::string("shader link failed: ") + log;
    setError(error, text);
    std::fprintf(stderr, "[CRT] %s\n", text.c_str());
    gl.deleteProgram(prog);
    return 0;
}

}  // namespace varko
