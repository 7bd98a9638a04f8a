// The ST picture: uploaded into one texture per pass and shown in the "Atari ST Screen" window.
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/App.h"

#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif
#ifndef GL_UNSIGNED_INT_8_8_8_8_REV
#define GL_UNSIGNED_INT_8_8_8_8_REV 0x8367
#endif

namespace {

// Shared with keepAspect, which ImGui calls without the App at hand: drawStScreen stores the ratio
// before it begins the window.
float s_aspect = 4.0f / 3.0f;
bool s_docked = false;

int nearest(float x) { return int(std::lround(x)); }

// The height follows the width. The 34 added here must match the one in the first-use size in
// drawStScreen, or the window would change shape at its first resize.
void keepAspect(ImGuiSizeCallbackData* d) { d->DesiredSize.y = d->DesiredSize.x / s_aspect + 34.0f; }

}  // namespace

bool uploadScreen(App& a, int& top, int& height, int& width) {
    GlScreen& scr = *a.screen;
    const Shifter& s = a.machine->shifter;
    // A negative size is raised to 0 before the cast, which would otherwise turn it into a huge
    // count.
    const size_t count = size_t(std::max(0, s.fbWidth_)) * size_t(std::max(0, s.fbHeight_));
    const u32* px = s.framebuffer_.data();
    bool changed = true;
    glBindTexture(GL_TEXTURE_2D, scr.texture);
    // 0xFFRRGGBB words are B, G, R, A in memory: the texture takes them without conversion.
    if (s.fbWidth_ != scr.width || s.fbHeight_ != scr.height) {
        // A new size needs new texture storage, so this case comes first and uploads even in the
        // middle of a frame.
        scr.width = s.fbWidth_, scr.height = s.fbHeight_;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, scr.width, scr.height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, px);
    } else if (a.machine->frameOpen() && scr.pixels.size() == count) {
        // Paused in the middle of a frame (a breakpoint, a step): the last whole frame stays in view.
        changed = false;
    } else if (scr.pixels.size() == count && s.framebuffer_.size() >= count &&
               std::equal(px, px + count, scr.pixels.begin())) {
        changed = false;   // a still picture: the texture holds these pixels already
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, scr.width, scr.height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, px);
    }
    if (changed) {
        // Without a full copy the list is cleared. Its size then differs from a non-zero count, so
        // the next pass uploads again rather than trusting an old picture.
        if (s.framebuffer_.size() >= count) scr.pixels.assign(px, px + count);
        else scr.pixels.clear();
    }
    stContentRegion(*a.machine, top, height, width);
    // Without adaptive zoom the region found above is replaced by the whole frame, borders
    // included.
    if (!a.adaptiveZoom) top = 0, height = s.fbHeight_, width = s.fbWidth_;
    return changed;
}

void clearWindow(const App& a, int fw, int fh) {
    glViewport(0, 0, fw, fh);
    if (a.kiosk) glClearColor(0, 0, 0, 1);
    else glClearColor(0.1f, 0.1f, 0.12f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Returns the texture to draw. Whenever the effect is off, cannot be set up or gives no result,
// that is the plain screen texture, so the picture does not vanish.
unsigned crtApply(App& a, const GlScreen& screen, int outWidth, int outHeight) {
    if (!a.crtEnabled || screen.texture == 0) return screen.texture;
    if (!a.crtStack.ready) {
        if (a.crtInitTried) return screen.texture;
        // Set before the attempt, so that a failed set-up is not repeated on every pass.
        a.crtInitTried = true;
        if (!a.crtStack.initialize()) return screen.texture;
    }
    a.crtStack.params = a.crt;
    const unsigned out = a.crtStack.process(screen.texture, screen.width, screen.height, outWidth, outHeight);
    return out != 0 ? out : screen.texture;
}

void drawStScreen(App& a, const GlScreen& screen, bool mouseCaptured, float firstUseY, int top, int height, int width) {
    const int w = std::max(1, screen.width), h = std::max(1, screen.height);
    const int t = h <= 1 ? 0 : std::clamp(top, 0, h - 1);
    // Keeps t + n within the texture: with 200 rows, a top of 190 and a height of 50, only 10 rows
    // are shown.
    const int n = std::max(1, std::min(height, h - t));
    // Low-resolution axes are doubled so that the modes share a shape: 320x200 and 640x200 both
    // become 640x400, and 640x400 stays.
    const float xs = w <= 480 ? 2.0f : 1.0f, ys = h <= 300 ? 2.0f : 1.0f;
    const float dispW = float(w) * xs, dispH = float(n) * ys;
    s_aspect = dispW / dispH;
    // The docked state is that of the previous pass, since it is known only after Begin. A docked
    // window takes its size from the dock, so no size or ratio is set.
    if (!s_docked) {
        ImGui::SetNextWindowPos(ImVec2(0, firstUseY), ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize(ImVec2(dispW, dispH + 34.0f), ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSizeConstraints(ImVec2(160, 120), ImVec2(FLT_MAX, FLT_MAX), keepAspect);
    }
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoScrollbar |
                             ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBringToFrontOnFocus;
    if (mouseCaptured) flags |= ImGuiWindowFlags_NoMove;
    ImGui::Begin("Atari ST Screen", nullptr, flags);
    s_docked = ImGui::IsWindowDocked();
    ImGui::TextDisabled(mouseCaptured ? "Mouse captured — middle-click or Ctrl+Alt+G to release"
                                      : "Middle-click or Ctrl+Alt+G to capture the mouse");
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float aw = std::max(1.0f, avail.x), ah = std::max(1.0f, avail.y);
    float imgW, imgH, uLeft = 0, uRight = 1;
    const float aspect = dispW / dispH;
    if (!a.adaptiveZoom) {
        // Fits the width first; if the picture is then too tall, it fits the height and narrows
        // the width to match.
        imgW = aw, imgH = aw / aspect;
        if (imgH > ah) imgH = ah, imgW = aspect * ah;
    } else {
        const int cw = std::min(width, w);
        // The zoom fits the content's width, not the texture's, and is held back by the height.
        // With 416 columns of which 320 are content, 200 rows and 1280x800 free, both ratios are
        // 2.
        const float zoom = std::min(aw / (cw < 2 ? xs : float(cw) * xs), ah / dispH);
        const float fullW = float(w) * xs * zoom;
        imgH = dispH * zoom;
        if (fullW <= aw) {
            imgW = fullW;
        } else {
            // The full width, 416 * 2 * 2 = 1664, exceeds 1280, so the sides are cropped evenly:
            // half is 320 / 832, about 0.385, and u runs from 0.115 to 0.885.
            const float half = (aw / (xs * zoom)) / (2.0f * float(w));
            uLeft = 0.5f - half, uRight = 0.5f + half, imgW = aw;
        }
    }
    imgW = std::max(1.0f, imgW), imgH = std::max(1.0f, imgH);
    const ImVec2 cur = ImGui::GetCursorPos();
    ImGui::SetCursorPos(ImVec2(cur.x + (aw - imgW) * 0.5f, cur.y + (ah - imgH) * 0.5f));
    const float vTop = float(t) / float(h), vBottom = float(t + n) / float(h);
    // The CRT pass works on the whole texture, so its output is enlarged by the share that is
    // cropped away: 1280 / 0.769 gives 1664, and the visible part lands on the window pixel for
    // pixel. The lower bounds avoid a division by zero.
    const int outW = std::max(1, nearest(imgW / std::max(0.001f, uRight - uLeft)));
    const int outH = std::max(1, nearest(imgH / std::max(0.001f, vBottom - vTop)));
    const unsigned tex = crtApply(a, screen, outW, outH);
    ImGui::Image(ImTextureID(tex),
                 ImVec2(float(nearest(imgW)), float(nearest(imgH))), ImVec2(uLeft, vTop), ImVec2(uRight, vBottom));
    ImGui::End();
}
