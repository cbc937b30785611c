#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "typedefinitions.h"

namespace kelst {

namespace {
constexpr const char* kSource = "focusable";
}

Focusable::Focusable() = default;
Focusable::~Focusable() = default;

void Focusable::CopyFrom(const EngineObject* from)
{
    const Focusable* focusable = static_cast<const Focusable*>(from);
    KELST_ASSERT(kSource, focusable != 0);
    if (!focusable)
        return;
    Element::CopyFrom(focusable);
    SetDefault(focusable->IsDefault());
    SetEnabled(focusable->IsEnabled());
    SetPressed(focusable->IsPressed());
    SetSelected(focusable->IsSelected());
    SetOver(focusable->IsOver());
    for (Int32 d = 0; d < NB_DIRECTIONS; ++d) {
        m_neighbourIds[d] = focusable->m_neighbourIds[d];
        m_neighbours[d] = focusable->m_neighbours[d];
    }
}

void Focusable::ChangeFlag(UInt8 flag, bool on)
{
    m_focusFlags = UInt8(on ? (m_focusFlags | flag) : (m_focusFlags & ~flag));
    if (Widget* widget = GetWidget())
        widget->OnFocusableChanged(this);
}

void Focusable::ChangeFlagWhenEnabled(UInt8 flag, bool on)
{
    if (HasFlag(flag) != on && IsEnabled())
        ChangeFlag(flag, on);
}

bool Focusable::IsDefault() const
{
    return HasFlag(FLAG_DEFAULT);
}

void Focusable::SetDefault(bool isDefault)
{
    m_focusFlags = UInt8(isDefault ? (m_focusFlags | FLAG_DEFAULT) : (m_focusFlags & ~FLAG_DEFAULT));
}

bool Focusable::IsEnabled() const
{
    return HasFlag(FLAG_ENABLED);
}

void Focusable::SetEnabled(bool enabled)
{
    if (IsEnabled() == enabled)
        return;
    if (!enabled)
        m_focusFlags = UInt8(m_focusFlags & ~(FLAG_PRESSED | FLAG_OVER));
    ChangeFlag(FLAG_ENABLED, enabled);
}

bool Focusable::IsPressed() const
{
    return HasFlag(FLAG_PRESSED);
}

void Focusable::SetPressed(bool pressed)
{
    ChangeFlagWhenEnabled(FLAG_PRESSED, pressed);
}

bool Focusable::IsSelected() const
{
    return HasFlag(FLAG_SELECTED);
}

void Focusable::SetSelected(bool selected)
{
    ChangeFlagWhenEnabled(FLAG_SELECTED, selected);
}

bool Focusable::IsOver() const
{
    return HasFlag(FLAG_OVER);
}

void Focusable::SetOver(bool over)
{
    ChangeFlagWhenEnabled(FLAG_OVER, over);
}

Int32 Focusable::GetFocusState() const
{
    if (!IsEnabled())
        return 2;
    if (IsPressed())
        return 1;
    if (IsOver())
        return 4;
    return IsSelected() ? 3 : 0;
}

bool Focusable::SetFocus(Int32, Focusable*, PageInstance*)
{
    if (!IsEnabled())
        return false;
    ChangeFlag(FLAG_SELECTED, true);
    return false;
}

bool Focusable::KillFocus()
{
    if (!IsSelected())
        return false;
    ChangeFlag(FLAG_SELECTED, false);
    return false;
}

Id Focusable::GetNeighbourId(Int32 direction) const
{
    return IsDirection(direction) ? m_neighbourIds[direction] : Id();
}

void Focusable::SetNeighbourId(Int32 direction, Id id)
{
    KELST_ASSERT(kSource, IsDirection(direction));
    if (IsDirection(direction))
        m_neighbourIds[direction] = id;
}

Focusable* Focusable::GetNeighbour(Int32 direction) const
{
    return IsDirection(direction) ? m_neighbours[direction] : nullptr;
}

void Focusable::SetNeighbour(Int32 direction, Focusable* neighbour)
{
    KELST_ASSERT(kSource, IsDirection(direction));
    if (IsDirection(direction))
        m_neighbours[direction] = neighbour;
}

void Focusable::AddEventHandler(const RefPtr<EventHandler>& handler)
{
    KELST_ASSERT(kSource, handler.GetPtr());
    if (handler.GetPtr())
        m_handlers.push_back(handler);
}

RefPtr<EventHandler> Focusable::GetEventHandler(Int32 i) const
{
    KELST_ASSERT(kSource, i >= 0);
    KELST_ASSERT(kSource, i < int(m_handlers.size()));
    if (i < 0 || i >= int(m_handlers.size()))
        return RefPtr<EventHandler>();
    return m_handlers[UInt32(i)];
}

KELST_DEFINE_ACCEPT(Focusable)
KELST_DEFINE_TYPE(Focusable, Element, ElementType, ElementType::FOCUSABLE)
KELST_DEFINE_POOL(Focusable)
KELST_DEFINE_ACCEPT(PageFocusable)
KELST_DEFINE_TYPE(PageFocusable, Focusable, ElementType, ElementType::PAGE_FOCUSABLE)
KELST_DEFINE_POOL(PageFocusable)
KELST_DEFINE_ACCEPT(Checkable)
KELST_DEFINE_TYPE(Checkable, Focusable, ElementType, ElementType::CHECKABLE)
KELST_DEFINE_POOL(Checkable)
KELST_DEFINE_ACCEPT(Radioable)
KELST_DEFINE_TYPE(Radioable, Checkable, ElementType, ElementType::RADIOABLE)
KELST_DEFINE_POOL(Radioable)

}  // namespace kelst
