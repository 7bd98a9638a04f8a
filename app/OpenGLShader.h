#pragma once
// Shader programs built from one source for every GLSL dialect the driver may take.
#include <string>

namespace varko {
// An OpenGL entry point beyond 1.1 looked up in the current context's driver; null when missing.
void* glEntryPoint(const char* name);
template <class F>
bool loadGlEntryPoint(F& f, const char* name) {
    f = reinterpret_cast<F>(glEntryPoint(name));
    return f != nullptr;
}

// Compiles and links a vertex and a fragment stage, trying the dialects newest first; 0 on
// failure, with the reason in *error when it is given. Attribute 0 is "aPos".
unsigned compileShaderProgram(const char* vertexSource, const char* fragmentSource, std::string* error);
// The dialects worth trying for a GL_SHADING_LANGUAGE_VERSION string, newest first.
std::string glslDialectsFor(const char* versionString);
}  // namespace varko
