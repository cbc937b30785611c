// The walk that cuts, and counts, area links to an area of a kind their
// owner may not show, so that no later walk follows such a link.
#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/linksolvervisitor.h"

namespace kelst {

namespace {
constexpr const char* kInvalidlinksolvervisitorSource = "invalidlinksolvervisitor";
}

// Adds to the accepted set without clearing it, so a second call by the same owner widens the set.
// The list box and edit box visits below rely on this.
void InvalidLinkSolverVisitor::Accept(std::initializer_list<AreaType::Enum> kinds)
{
    for (AreaType::Enum kind : kinds)
        m_accepted[kind] = true;
}

// Judges the link by the set in force at the time of the call, so an owner has to fill m_accepted
// first. A link without an area is neither cut nor counted.
void InvalidLinkSolverVisitor::CheckLink(AreaLink* areaLink)
{
    KELST_ASSERT(kInvalidlinksolvervisitorSource, areaLink);
    if (!areaLink || !areaLink->GetArea())
        return;
    const Int32 type = areaLink->GetArea()->GetType().GetValue();
    const bool known = type >= 0 && type < AreaType::GetNbTypes();
    // The range test guards the index into m_accepted. A type outside the range counts as not
    // accepted, so its link is cut.
    KELST_ASSERT_AS(kInvalidlinksolvervisitorSource, known, "type >= 0 && type < AreaType::GetNbTypes()");
    if (known && m_accepted[type])
        return;
    ++m_invalidLinks;
    areaLink->SetTarget(nullptr, nullptr);
}

// Goes on to the widget only; the element's keyframes are not walked from here.
void InvalidLinkSolverVisitor::VisitElement(Element* element)
{
    KELST_ASSERT(kInvalidlinksolvervisitorSource, element);
    if (element && element->GetWidget())
        element->GetWidget()->Accept(*this);
}

// Takes the plain element path, without the event handlers that LinkSolverVisitor visits for a
// focusable.
void InvalidLinkSolverVisitor::VisitFocusable(Focusable* focusable) { VisitElement(focusable); }

// Each owner starts from an empty set.
#define KELST_ACCEPT_ONLY(...)                         \
    for (bool& accepted : m_accepted)                  \
        accepted = false;                              \
    Accept({__VA_ARGS__});

void InvalidLinkSolverVisitor::VisitAreaInstance(AreaInstance* instance)
{
    KELST_ACCEPT_ONLY(AreaType::AREA)
    CheckLink(&instance->GetAreaLink());
}

void InvalidLinkSolverVisitor::VisitButtonInstance(ButtonInstance* instance)
{
    KELST_ACCEPT_ONLY(AreaType::BUTTON)
    CheckLink(&instance->GetAreaLink());
}

void InvalidLinkSolverVisitor::VisitCheckBoxInstance(CheckBoxInstance* instance)
{
    KELST_ACCEPT_ONLY(AreaType::CHECKBOX)
    CheckLink(&instance->GetAreaLink());
}

void InvalidLinkSolverVisitor::VisitPageInstance(PageInstance* instance)
{
    KELST_ACCEPT_ONLY(AreaType::PAGE)
    CheckLink(&instance->GetAreaLink());
}

void InvalidLinkSolverVisitor::VisitListBox(ListBox* listBox)
{
    KELST_ACCEPT_ONLY(AreaType::BUTTON, AreaType::CHECKBOX, AreaType::AREA)
    CheckLink(&listBox->GetAreaLink(ListBox::ITEM_LINK));
    // Has to follow the item link's check: a cursor area is refused as an item but accepted as a
    // header or footer.
    Accept({AreaType::CURSOR});
    CheckLink(&listBox->GetAreaLink(ListBox::HEADER_LINK));
    CheckLink(&listBox->GetAreaLink(ListBox::FOOTER_LINK));
}

void InvalidLinkSolverVisitor::VisitEditBox(EditBox* editBox)
{
    KELST_ACCEPT_ONLY(AreaType::BUTTON, AreaType::CHECKBOX)
    CheckLink(&editBox->GetAreaLink(EditBox::FIELD_LINK));
    // Widened after the field is checked: the field may show a button or a checkbox only, while
    // the cursor link takes all four kinds.
    Accept({AreaType::AREA, AreaType::CURSOR});
    CheckLink(&editBox->GetAreaLink(EditBox::CURSOR_LINK));
}

void InvalidLinkSolverVisitor::VisitSlider(Slider* slider)
{
    KELST_ACCEPT_ONLY(AreaType::AREA, AreaType::BUTTON, AreaType::CHECKBOX, AreaType::CURSOR)
    for (Int32 i = 0; i < Slider::NB_LINKS; ++i)
        CheckLink(&slider->GetAreaLink(i));
}

#undef KELST_ACCEPT_ONLY

}  // namespace kelst
