#pragma once
// The drawing state the library's drawing shares with the host's renderer:
// the display size and offset of the page being drawn, and stacks of labels,
// materials, colours and mask modes. A push beyond the top level or a pop at
// the bottom reports its assertion and is ignored.
#include "ExternLibs/kelst/Include/Common/kelst/basictypes.h"
#include "ExternLibs/kelst/Include/Common/kelst/singleton.h"
#include "ExternLibs/kelst/Include/Common/kelst/string.h"

namespace kelst {

class Material;
struct FirstLineCache;

// A text an area instance gives the text widgets of the area it shows, in
// place of their own: the text, the first-line cache kept with it (null for
// none) and whoever gave it.
struct DisplayLabel {
    const WideString* m_text = nullptr;
    FirstLineCache* m_cache = nullptr;
    const void* m_owner = nullptr;
};

class DisplayStack : public Singleton<DisplayStack> {
public:
    static constexpr UInt8 MAX_STACK = 10;
    // Mask modes: 0 no mask, 1 sets the mask, 2 uses it.
    static constexpr Int32 NB_MASKMODE = 3;

    DisplayStack();

    // Mask modes and the depth the host places the next primitive at.
    // Reports "m_currentMaskMode == 0" at another level (and still resets it).
    void ResetMaskMode();
    void SetMaskMode(Int32 mode);
    // Each push answers whether it was made: a refused one must not be
    // popped.
    bool PushMaskMode();
    void PopMaskMode();
    Int32 GetMaskMode() const { return m_maskModes[m_currentMaskMode]; }
    UInt8 GetMaskModeDepth() const { return m_currentMaskMode; }
    Float32 GetDepth() const;
    Float32 GetDepthStep() const { return m_depthStep; }
    Float32 GetMaskDepth() const { return m_maskDepth; }

    // Labels of the area instances being drawn; a new level starts as a copy
    // of the one below.
    bool PushLabel();
    void PopLabel();
    void SetLabel(const DisplayLabel& label) { m_labels[m_currentLabel] = label; }
    const DisplayLabel& GetLabel() const { return m_labels[m_currentLabel]; }

    bool PushMaterial();
    void PopMaterial();
    void SetMaterial(Material* material) { m_materials[m_currentMaterial] = material; }
    Material* GetMaterial() const { return m_materials[m_currentMaterial]; }

    // A widget pushes a level, multiplies it by its own colour, draws, pops.
    bool PushColor();
    void PopColor();
    // Each byte of the current colour times the given colour's, shifted
    // right by 8 (255 by 255 gives 254).
    void MultiplyColor(UInt32 color);
    // The current colour multiplied by `color`, the stack unchanged.
    UInt32 GetModulatedColor(UInt32 color) const;
    UInt32 GetColor() const { return m_colors[m_currentColor]; }

    UInt16 GetDisplayWidth() const { return m_displayWidth; }
    UInt16 GetDisplayHeight() const { return m_displayHeight; }
    void SetDisplaySize(UInt16 width, UInt16 height);
    Int16 GetDisplayOffsetX() const { return m_displayOffsetX; }
    Int16 GetDisplayOffsetY() const { return m_displayOffsetY; }
    void SetDisplayOffset(Int16 x, Int16 y);

    // Set by every change of the mask state, for the host's renderer.
    bool IsChanged() const { return m_changed != 0; }
    void ClearChanged() { m_changed = 0; }

    // Three values the host's renderer caches, -1 at the start of a draw.
    static constexpr UInt32 NB_RENDER_CACHE = 3;
    UInt32 GetRenderCache(UInt32 i) const { return i < NB_RENDER_CACHE ? m_renderCache[i] : 0xFFFFFFFFu; }
    void SetRenderCache(UInt32 i, UInt32 value);
    void ResetRenderCache();

private:
    UInt8 m_currentLabel = 0;
    DisplayLabel m_labels[MAX_STACK];

    UInt8 m_currentMaterial = 0;
    Material* m_materials[MAX_STACK] = {};

    UInt16 m_displayWidth = 640;
    UInt16 m_displayHeight = 480;
    Int16 m_displayOffsetX = 0;
    Int16 m_displayOffsetY = 0;

    UInt8 m_currentColor = 0;
    UInt32 m_colors[MAX_STACK];

    UInt8 m_currentMaskMode = 0;
    Int32 m_maskModes[MAX_STACK] = {};
    Int32 m_previousMaskModes[MAX_STACK] = {};
    Float32 m_currentDepth = 1.0f;
    Float32 m_maskDepth = 1.0f;
    Float32 m_depthStep = 0.01f;
    Float32 m_savedDepths[MAX_STACK] = {};

    UInt8 m_changed = 1;
    UInt32 m_renderCache[NB_RENDER_CACHE];
};

}  // namespace kelst
