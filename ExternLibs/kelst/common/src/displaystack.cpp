/*
 * Keeps the drawing state that nested areas inherit: mask mode, label, material and colour, each
 * in its own fixed-size stack. A push copies the level below, changes then affect the top only,
 * and a pop uncovers the earlier value. Masks also work through depth values, which move as modes
 * change and levels nest. A push that returns false added no level, so it must not be paired with
 * a pop, which would drop an outer level.
 */
#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"

namespace kelst {

namespace {
constexpr const char* kDisplaystackSource = "displaystack";
}

// Level 0 of the colours starts with every channel at 0xFF, and each pushed level derives from it.
DisplayStack::DisplayStack()
{
    for (UInt32& color : m_colors)
        color = 0xFFFFFFFFu;
    ResetRenderCache();
}

void DisplayStack::ResetMaskMode()
{
    KELST_ASSERT(kDisplaystackSource, m_currentMaskMode == 0);
    m_currentDepth = 1.0f;
    m_maskDepth = 1.0f;
    m_depthStep = 0.01f;
    // Only the current level is reset, hence the assertion that no mask level is still pushed.
    m_maskModes[m_currentMaskMode] = 0;
    m_previousMaskModes[m_currentMaskMode] = 0;
    m_changed = 1;
}

// Mode 1 begins a mask: it remembers the current depth and steps below it. From depth 1.0 with
// step 0.01, m_maskDepth becomes 1.0 and m_currentDepth 0.99; mode 2 then draws at 1.0. Mode 2
// straight after mode 0 is ignored, as no mask has been laid down.
void DisplayStack::SetMaskMode(Int32 mode)
{
    Int32& current = m_maskModes[m_currentMaskMode];
    if (mode == current || (mode == 2 && current == 0))
        return;
    m_previousMaskModes[m_currentMaskMode] = current;
    current = mode;
    if (mode == 1) {
        m_maskDepth = m_currentDepth;
        m_currentDepth -= m_depthStep;
    }
    m_changed = 1;
}

bool DisplayStack::PushMaskMode()
{
    KELST_ASSERT(kDisplaystackSource, m_currentMaskMode < MAX_STACK-1);
    if (m_currentMaskMode >= MAX_STACK - 1)
        return false;
    // Halving the step makes nested masks take smaller depth steps than their parent; PopMaskMode
    // doubles it back, so the two must stay paired.
    m_depthStep *= 0.5f;
    switch (m_maskModes[m_currentMaskMode]) {
    case 0:
        m_savedDepths[m_currentMaskMode] = m_currentDepth;
        break;
    case 2:
        m_savedDepths[m_currentMaskMode] = m_currentDepth;
        // Nested content starts again from the parent's mask depth. Continuing the example, a
        // nested mask goes from 1.0 to 0.995, still above the parent's 0.99.
        m_currentDepth = m_maskDepth;
        break;
    case 1:
        KELST_ASSERT(kDisplaystackSource, false);
        break;
    }
    m_maskModes[m_currentMaskMode + 1] = m_maskModes[m_currentMaskMode];
    ++m_currentMaskMode;
    m_previousMaskModes[m_currentMaskMode] = 0;
    m_changed = 1;
    return true;
}

void DisplayStack::PopMaskMode()
{
    KELST_ASSERT(kDisplaystackSource, m_currentMaskMode > 0);
    if (m_currentMaskMode == 0)
        return;
    --m_currentMaskMode;
    m_depthStep *= 2.0f;
    switch (m_maskModes[m_currentMaskMode]) {
    case 0:
        m_maskDepth = m_currentDepth;
        break;
    case 2:
        // What follows in the outer level draws at the depth the nested level reached (0.995 in
        // the example), while the outer mask's own 0.99 is restored.
        m_maskDepth = m_currentDepth;
        m_currentDepth = m_savedDepths[m_currentMaskMode];
        break;
    case 1:
        KELST_ASSERT(kDisplaystackSource, false);
        break;
    }
    m_changed = 1;
}

Float32 DisplayStack::GetDepth() const
{
    KELST_ASSERT(kDisplaystackSource, m_maskModes[m_currentMaskMode] >= 0 && m_maskModes[m_currentMaskMode] < NB_MASKMODE);
    return m_maskModes[m_currentMaskMode] == 2 ? m_maskDepth : m_currentDepth;
}

bool DisplayStack::PushLabel()
{
    KELST_ASSERT(kDisplaystackSource, m_currentLabel < MAX_STACK-1);
    if (m_currentLabel >= MAX_STACK - 1)
        return false;
    ++m_currentLabel;
    m_labels[m_currentLabel] = m_labels[m_currentLabel - 1];
    return true;
}

void DisplayStack::PopLabel()
{
    KELST_ASSERT(kDisplaystackSource, m_currentLabel > 0);
    if (m_currentLabel > 0)
        --m_currentLabel;
}

bool DisplayStack::PushMaterial()
{
    KELST_ASSERT(kDisplaystackSource, m_currentMaterial < MAX_STACK-1);
    if (m_currentMaterial >= MAX_STACK - 1)
        return false;
    ++m_currentMaterial;
    m_materials[m_currentMaterial] = m_materials[m_currentMaterial - 1];
    return true;
}

void DisplayStack::PopMaterial()
{
    KELST_ASSERT(kDisplaystackSource, m_currentMaterial > 0);
    if (m_currentMaterial > 0)
        --m_currentMaterial;
}

bool DisplayStack::PushColor()
{
    KELST_ASSERT(kDisplaystackSource, m_currentColor < MAX_STACK-1);
    if (m_currentColor >= MAX_STACK - 1)
        return false;
    ++m_currentColor;
    m_colors[m_currentColor] = m_colors[m_currentColor - 1];
    return true;
}

void DisplayStack::PopColor()
{
    KELST_ASSERT(kDisplaystackSource, m_currentColor > 0);
    if (m_currentColor > 0)
        --m_currentColor;
}

void DisplayStack::MultiplyColor(UInt32 color)
{
    m_colors[m_currentColor] = GetModulatedColor(color);
}

// Multiplies the four 8-bit channels separately, so none carries into its neighbour. The shift
// divides by 256: 0x80 with 0x80 gives 0x40, and 0xFF with 0xFF gives 0xFE.
UInt32 DisplayStack::GetModulatedColor(UInt32 color) const
{
    const UInt32 current = m_colors[m_currentColor];
    UInt32 result = 0;
    for (UInt32 shift = 0; shift < 32; shift += 8)
        result |= ((((current >> shift) & 0xFFu) * ((color >> shift) & 0xFFu)) >> 8) << shift;
    return result;
}

void DisplayStack::SetDisplaySize(UInt16 width, UInt16 height)
{
    m_displayWidth = width;
    m_displayHeight = height;
}

void DisplayStack::SetDisplayOffset(Int16 x, Int16 y)
{
    m_displayOffsetX = x;
    m_displayOffsetY = y;
}

void DisplayStack::SetRenderCache(UInt32 i, UInt32 value)
{
    // An index out of range is dropped silently.
    if (i < NB_RENDER_CACHE)
        m_renderCache[i] = value;
}

void DisplayStack::ResetRenderCache()
{
    for (UInt32& value : m_renderCache)
        value = 0xFFFFFFFFu;
}

}  // namespace kelst
