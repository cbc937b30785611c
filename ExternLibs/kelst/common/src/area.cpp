/*
 * Keeps an ordered list of elements and drives them as one unit, passing time, playing state and
 * drawing on in list order. The area owns what is listed, from a successful add until
 * RemoveElement hands it back. Walks that go down into widgets or run elements first enter an
 * AreaNesting and are skipped when it refuses, though the area's own time and playing flag have
 * changed by then. SetTime and Update also keep a Page::Watch, since an element they run may cause
 * the area to be freed.
 */
#include "ExternLibs/kelst/Include/Common/kelst/area.h"

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/common/src/areanesting.h"
#include "ExternLibs/kelst/common/src/typedefinitions.h"

namespace kelst {

namespace {
constexpr const char* kAreaSource = "area";
// Where an empty rectangle's minima start.
constexpr Int16 kEmptyMin = 0x7FFF;
}  // namespace

KELST_DEFINE_ACCEPT(Area)
KELST_DEFINE_ROOT_TYPE(Area, AreaType, AreaType::AREA)
KELST_DEFINE_POOL(Area)

Area::Area() = default;

Area::~Area()
{
    for (Element* element : m_elements)
        delete element;
}

// Takes over state but not elements, which the caller adds separately. Of the flags, visibility is
// merged in by mask and playing goes through SetPlaying.
void Area::CopyFrom(const EngineObject* from)
{
    const Area* area = static_cast<const Area*>(from);
    KELST_ASSERT(kAreaSource, from != 0);
    if (!area)
        return;
    NamedObject::CopyFrom(area);
    m_flags = UInt8((m_flags & ~FLAG_VISIBLE) | (area->m_flags & FLAG_VISIBLE));
    SetPlaying(area->IsPlaying());
    // Set before SetTime, which hands the frame duration to the elements.
    m_properties.m_frameDuration = area->m_properties.m_frameDuration;
    SetTime(area->m_time, false);
    m_properties.m_fixedRect = area->m_properties.m_fixedRect;
}

// An unchanged state returns early, so widgets hear only of real changes.
void Area::SetPlaying(bool playing, bool propagate)
{
    if (IsPlaying() == playing)
        return;
    m_flags = UInt8(playing ? (m_flags | FLAG_PLAYING) : (m_flags & ~FLAG_PLAYING));
    const AreaNesting nesting;
    if (!nesting.IsEntered())
        return;
    for (UInt32 i = 0; i < m_elements.size(); ++i)
        if (Widget* widget = m_elements[i]->GetWidget())
            widget->SetPlaying(playing, propagate);
}

void Area::SetTime(UInt32 time, bool runActions, bool force)
{
    m_time = time;
    const AreaNesting nesting;
    if (!nesting.IsEntered())
        return;
    // An action may change the list; the count is read at every step. One
    // may unload the area's package: nothing of it is touched after.
    const Page::Watch watch(this);
    // Gone is asked before the size, because the list is itself part of the area that may be
    // freed.
    for (UInt32 i = 0; !watch.Gone() && i < m_elements.size(); ++i)
        m_elements[i]->SetTime(time, m_properties.m_frameDuration, runActions, force);
}

// Only a playing area advances: at time 100 with 16 elapsed the elements get 116, while a paused
// one passes 100 again. Elements are updated in both cases and are told whether the area plays.
void Area::Update(UInt32 elapsed)
{
    if (IsPlaying())
        m_time += elapsed;
    const AreaNesting nesting;
    if (!nesting.IsEntered())
        return;
    const Page::Watch watch(this);
    // Time and playing state are read again for each element, so a change made by one reaches
    // those after it in the same pass.
    for (UInt32 i = 0; !watch.Gone() && i < m_elements.size(); ++i)
        m_elements[i]->Update(m_time, elapsed, m_properties.m_frameDuration, IsPlaying());
}

void Area::Draw()
{
    const AreaNesting nesting;
    if (!IsVisible() || !nesting.IsEntered())
        return;
    for (UInt32 i = 0; i < m_elements.size(); ++i)
        m_elements[i]->Draw();
}

// Returns false for null or when the list cannot grow; the caller then still owns the element. The
// duplicate search is skipped for an invalid identifier, on which FindElement would assert.
bool Area::AddElement(Element* element)
{
    KELST_ASSERT(kAreaSource, element);
    if (!element)
        return false;
    KELST_ASSERT(kAreaSource, element->GetId().IsValid());
    if (element->GetId().IsValid())
        KELST_ASSERT(kAreaSource, !FindElement(element->GetId()));
    return m_elements.push_back(element);
}

// Leaves out the duplicate search of AddElement, which for 100 elements added in turn would cost
// up to 4950 comparisons.
bool Area::AppendElement(Element* element)
{
    KELST_ASSERT(kAreaSource, element);
    if (!element)
        return false;
    KELST_ASSERT(kAreaSource, element->GetId().IsValid());
    return m_elements.push_back(element);
}

// Ownership passes to the caller with the returned pointer; null means the element was not listed
// and nothing changed.
Element* Area::RemoveElement(Element* element)
{
    KELST_ASSERT(kAreaSource, element);
    const Int32 index = element ? GetElementIndex(element) : -1;
    if (index < 0)
        return nullptr;
    m_elements.erase(UInt32(index));
    return element;
}

Element* Area::FindElement(Id elementId) const
{
    KELST_ASSERT(kAreaSource, elementId.IsValid());
    for (Element* element : m_elements)
        if (element->GetId() == elementId)
            return element;
    return nullptr;
}

Int32 Area::GetElementIndex(const Element* element) const
{
    KELST_ASSERT(kAreaSource, element);
    for (UInt32 i = 0; i < m_elements.size(); ++i)
        if (m_elements[i] == element)
            return Int32(i);
    return -1;
}

void Area::ReserveElements(Int32 n)
{
    // Without this test a count of -1 would turn into 4294967295 in the cast.
    if (n > 0)
        m_elements.reserve(UInt32(n));
}

void Area::SetVisible(bool visible, bool applyToElements)
{
    m_flags = UInt8(visible ? (m_flags | FLAG_VISIBLE) : (m_flags & ~FLAG_VISIBLE));
    if (applyToElements)
        for (Element* element : m_elements)
            element->SetVisible(visible);
}

// A fixed rectangle wins over the widgets. Otherwise the minima start at 0, which keeps the origin
// inside the result, or at 32767, so that the first widget sets them. With one widget spanning 10
// to 50 in x, the result runs from 0 or from 10.
Rect Area::GetRect(bool startFromEmpty) const
{
    if (!HasNoFixedRect())
        return m_properties.m_fixedRect;
    const Int16 start = startFromEmpty ? kEmptyMin : 0;
    Rect rect = {start, 0, start, 0};
    const AreaNesting nesting;
    for (UInt32 i = 0; nesting.IsEntered() && i < m_elements.size(); ++i) {
        const Element* element = m_elements[i];
        const Widget* widget = element->GetWidget();
        if (!widget)
            continue;
        Quad quad;
        widget->GetQuad(&quad);
        rect.Unite(Rect::Bounding(quad));
    }
    // A minimum still at its start value means no widget lowered it, as in an area without
    // widgets; zeroes replace it so callers never see 32767.
    if (rect.xMin == kEmptyMin || rect.yMin == kEmptyMin) {
        rect.xMin = 0;
        rect.yMin = 0;
    }
    return rect;
}

}  // namespace kelst
