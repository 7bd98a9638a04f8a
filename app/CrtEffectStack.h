#pragma once
// The CRT look of the ST picture: one fragment-shader pass per displayed frame at the picture's
// size on screen, into one of two textures in turn so each pass reads the previous one's glow.
#include <string>

namespace varko {

// The thirteen CRT parameters in the order of their settings keys.
struct CrtParams {
    float brightness = 0, contrast = 1, saturation = 1, hue = 0, sharpness = 0.5f, persistence = 0.4f,
          scanlines = 0.25f, barrel = 0.05f;
    int maskType = 0;   // 0 off, 1 triad, 2 aperture grille, 3 dots
    float maskStrength = 0.5f, lumGain = 1, center = 1, gamma = 1;
};

class CrtEffectStack {
public:
    // Needs the window's GL context current. Runs once; later calls return the first outcome.
    bool initialize();
    bool createTextures(int width, int height);
    // The texture holding the processed picture, or 0 when no effect was applied.
    unsigned process(unsigned sourceTexture, int sourceWidth, int sourceHeight, int outWidth, int outHeight);

    bool ready = false;
    bool initAttempted = false;
    std::string error;
    CrtParams params;

private:
    void dropTextures();

    unsigned program = 0;
    unsigned textures[2] = {0, 0}, fbos[2] = {0, 0};
    unsigned vao = 0, vbo = 0;
    enum { uSrc, uPrev, uSrcSize, uOutSize, uBrightness, uContrast, uSaturation, uHue, uSharpness, uPersistence,
           uScanlines, uBarrel, uShadowMask, uShadowStrength, uLuminanceGain, uCenterLighting, uPhosphorGamma,
           kUniforms };
    int loc[kUniforms] = {};
    int texW = 0, texH = 0;
    int failedW = -1, failedH = -1;
    int srcW = 0, srcH = 0;
    int pingPong = 0;
    bool historyInvalid = true;
    bool useVao = true;
};

}  // namespace varko
