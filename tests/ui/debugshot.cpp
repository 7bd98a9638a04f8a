// Draws the debugger, CPU and memory windows over a machine stopped at a breakpoint of the
// boot-test ROM in a real GLFW window, and writes the window's picture as a PPM file.
// Usage: debugshot <out.ppm> <rom>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl2.h>

#include <cstdio>
#include <vector>

#include "machine/Machine.h"
#include "machine/Symbols.h"
#include "ui/DebugWindows.h"

// Each stage that can fail returns its own exit code, from 2 for wrong arguments to 7 for an
// output file that cannot be opened.
int main(int argc, char** argv) {
    if (argc != 3) return 2;
    Machine m(512 * 1024, CpuCore::Ruzar, MachineType::St);
    if (!m.bus.loadTos(argv[2])) return 3;
    m.cpu.reset();
    m.cpu.setBreakpoint(0xFC000C);
    // Three frames at most, so a ROM that never reaches the breakpoint ends in code 4 and not in
    // an endless loop.
    for (int i = 0; i < 3 && !m.cpu.breakpointHit(); ++i) m.runFrame();
    if (!m.cpu.breakpointHit()) return 4;
    // Puts A0 to AF at 0x1000 to 0x100F once the frames have run, so the ROM's own start-up cannot
    // overwrite them.
    for (u32 i = 0; i < 16; ++i) m.bus.ram[0x1000 + i] = u8(0xA0 + i);

    if (!glfwInit()) return 5;
    GLFWwindow* w = glfwCreateWindow(1280, 800, "debugshot", nullptr, nullptr);
    if (!w) return 6;
    glfwMakeContextCurrent(w);
    ImGui::CreateContext();
    // Without an ini file no saved layout is loaded or written, and the windows stay where the
    // code below puts them.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplGlfw_InitForOpenGL(w, false);
    ImGui_ImplOpenGL2_Init();

    bool showDebugger = true, showCpu = true, showHex = true, paused = true, stepI = false, stepF = false,
         reset = false;
    SymbolTable symbols;
    // ImGui fits a window to the content measured in an earlier frame, so the first passes let the
    // layout settle and only the last is saved.
    for (int pass = 0; pass < 4; ++pass) {
        glfwPollEvents();
        ImGui_ImplOpenGL2_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        drawDebugger({showDebugger, paused, stepI, stepF, symbols}, m);
        ImGui::SetNextWindowPos(ImVec2(520, 10));
        ImGui::SetNextWindowSize(ImVec2(360, 260));
        drawCpuState(&showCpu, m.cpu, reset, false);
        ImGui::SetNextWindowPos(ImVec2(520, 300));
        ImGui::SetNextWindowSize(ImVec2(520, 330));
        drawHexViewer(&showHex, m.bus);
        ImGui::Render();
        int fw = 0, fh = 0;
        // The framebuffer can have more pixels than the window's 1280 by 800 on a scaled display,
        // so viewport and picture use its real size.
        glfwGetFramebufferSize(w, &fw, &fh);
        glViewport(0, 0, fw, fh);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
        // The pixels are read before the swap, after which the back buffer's content is undefined.
        if (pass == 3) {
            std::vector<unsigned char> px(size_t(fw) * size_t(fh) * 3);
            // The default alignment of 4 would pad rows: at a width of 1281, 3843 bytes become
            // 3844 and overrun the tightly sized buffer.
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, fw, fh, GL_RGB, GL_UNSIGNED_BYTE, px.data());
            FILE* f = std::fopen(argv[1], "wb");
            if (!f) return 7;
            std::fprintf(f, "P6\n%d %d\n255\n", fw, fh);
            // OpenGL returns the bottom row first and PPM wants the top row first, so rows are
            // written in reverse.
            for (int y = fh - 1; y >= 0; --y) std::fwrite(&px[size_t(y) * size_t(fw) * 3], 1, size_t(fw) * 3, f);
            std::fclose(f);
        }
        glfwSwapBuffers(w);
    }
    // The backends go first, as they still need the ImGui context and the window.
    ImGui_ImplOpenGL2_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(w);
    glfwTerminate();
    return 0;
}
