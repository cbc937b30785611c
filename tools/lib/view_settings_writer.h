#pragma once
// Writer of view settings (type 16880) at any version: the u32 version, then
// the fields that version stores in stream order, the words old versions
// kept and nothing reads written as zeros. Versions above the newest the
// engine reads are written with the newest layout, so that a reader can be
// shown to refuse them.
#include <array>
#include <cstdint>

#include "tools/lib/big_writer.h"

namespace KovaTools {

constexpr std::uint16_t kTypeViewSettings = 16880;

struct ViewSettingsRecord {
    std::uint32_t version = 26;
    std::uint32_t groupMask = 0;
    std::uint32_t enabledGroups = 0;   // v6 on
    std::uint32_t flags = 0;           // v10 on
    float blurWidthX = 2.0f;
    float blurWidthY = 2.0f;
    std::uint8_t blurTapsX = 2;
    std::uint8_t blurTapsY = 2;
    std::uint32_t blurRegion = 0;      // v11 on
    float nearBlurAmount = 0.0f;       // v4 on, with the next two
    float farBlurAmount = 0.0f;
    float farBlurEnd = 10000.0f;
    float dofScale = 1.0f;             // v12 on
    std::array<float, 16> colorCurves{0, 63.75f, 127.5f, 191.25f, 255, 0, 63.75f, 127.5f,
                                      191.25f, 255, 0, 63.75f, 127.5f, 191.25f, 255, 0};  // v8 on
    std::array<float, 3> saturation{100, 100, 100};  // v14 on
    std::uint32_t remapRegion = 0;     // v18 on
    float nearBlurStart = 0.0f;        // v7 on, with the next two
    float nearBlurEnd = 1.0f;
    float farBlurStart = 1000.0f;
    float blurBorder = 2.0f;           // v8 on
    float dofBlurWidth = 1.0f;         // v11 on
    float zoomCentreX = 0.5f;          // v13 on, with the next two
    float zoomCentreY = 0.5f;
    float zoomStrength = 0.0f;
    float godRayStrength = 0.0f;       // v19 on, with the next two
    float godRayThreshold = 0.5f;
    float sunDistance = 500.0f;
    float bloomThreshold2 = 0.0f;      // v21 on, with glare width and intensity
    float glareWidth = 0.0f;
    float bloomIntensity2 = 0.0f;
    float distortionScaleX = 0.1f;     // v22 on, with the next three
    float distortionScaleY = 0.1f;
    float motionBlurAmount = 0.0f;
    float distortionValue = 1.0f;
    float distortionFadeStart = 0.0f;  // v23 on, with the fade end
    float distortionFadeEnd = 0.0f;
    // v26 on: threshold, intensity, saturation, contrast of levels 0 and 1,
    // then saturation and contrast of level 2.
    std::array<float, 4> bloom0{0, 0, 100, 100};
    std::array<float, 4> bloom1{0, 0, 100, 100};
    float bloomSaturation2 = 100.0f;
    float bloomContrast2 = 100.0f;
};

// The payload (what follows the entry header) and the whole entry.
Bytes ViewSettingsPayload(const ViewSettingsRecord& record);
Bytes MakeViewSettings(const ViewSettingsRecord& record);

}  // namespace KovaTools
