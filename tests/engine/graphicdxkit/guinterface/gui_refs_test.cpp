// Element references: built from a package key and identifiers, resolved
// through the package list.
#include "engine/graphicdxkit/guinterface/gui_refs.h"

#include <gtest/gtest.h>

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/element.h"
#include "gui_menu_fixture.h"

namespace {

using namespace gui_test;

kelst::Id Id(const char* szName)
{
    return kelst::Id(IdOf(szName));
}

class GuiRefsTest : public MenusFixture {
protected:
    void SetUp() override
    {
        // A failed ASSERT in the base SetUp returns from that function alone, so the failure has
        // to be asked for before packages are used.
        MenusFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Another package first, so that the one under test is not index 0.
        GUI_fn_ulGetPackageRef(kAlpha, false);
        m_ulPackage = GUI_fn_ulGetPackageRef(kControls, false);
        // With index 1 the package bits are not zero, so a reference that lost them would fail the
        // comparisons below.
        ASSERT_EQ(m_ulPackage, 1u << GUI_C_ulPackageRefShift);
    }
    GUI_st_ElementRef m_ulPackage = GUI_C_ulNoRef;
};

TEST_F(GuiRefsTest, AKeyThenAnAreaThenAnElementIdentifierNameThatElement)
{
    const GUI_st_ElementRef ulPage = GUI_fn_ulGetAreaRef(m_ulPackage, Id("controls"));
    const GUI_st_ElementRef ulSlider = GUI_fn_ulGetElementRef(ulPage, Id("volume"));
    // The area "controls" has index 0 and adds no bits; "volume" is element 1 in it. Adding 2 at
    // the element shift below gives element 3, "caption".
    EXPECT_EQ(ulSlider, m_ulPackage | 1u << GUI_C_ulElementRefShift);
    const kelst::Element* poSlider = GUI_fn_poResolveElement(ulSlider);
    ASSERT_NE(poSlider, nullptr);
    EXPECT_EQ(poSlider->GetId(), Id("volume"));
    // Only the element bits changed: another element of the same area.
    const kelst::Element* poText = GUI_fn_poResolveElement(ulSlider + (2u << GUI_C_ulElementRefShift));
    ASSERT_NE(poText, nullptr);
    EXPECT_EQ(poText->GetId(), Id("caption"));
    // An area reference keeps the element bits it was given.
    EXPECT_EQ(GUI_fn_ulGetAreaRef(ulSlider, Id("knob")),
              m_ulPackage | 2u << GUI_C_ulAreaRefShift | 1u << GUI_C_ulElementRefShift);
}

TEST_F(GuiRefsTest, ReferencesBeyondTheListsOrUnknownIdentifiersNameNothing)
{
    const GUI_st_ElementRef ulPage = GUI_fn_ulGetAreaRef(m_ulPackage, Id("controls"));
    struct Case {
        const char* m_szWhat;
        GUI_st_ElementRef m_ulRef;
        bool m_bArea;
    };
    // The last case separates the two lookups: its area exists and resolves, while element 5 in it
    // does not. The other cases fail at the package or the area, so neither lookup finds anything.
    for (const Case& stCase : {
             Case{"none", GUI_C_ulNoRef, false},
             Case{"package index not listed", 5u << GUI_C_ulPackageRefShift, false},
             Case{"area beyond the list", m_ulPackage | 4u << GUI_C_ulAreaRefShift, false},
             Case{"element beyond the list", ulPage | 5u << GUI_C_ulElementRefShift, true},
         }) {
        SCOPED_TRACE(stCase.m_szWhat);
        EXPECT_EQ(GUI_fn_poResolveElement(stCase.m_ulRef), nullptr);
        EXPECT_EQ(GUI_fn_poResolveArea(stCase.m_ulRef) != nullptr, stCase.m_bArea);
    }
    EXPECT_EQ(GUI_fn_ulGetAreaRef(m_ulPackage, Id("absent")), GUI_C_ulNoRef);
    EXPECT_EQ(GUI_fn_ulGetAreaRef(5u << GUI_C_ulPackageRefShift, Id("controls")), GUI_C_ulNoRef);
    EXPECT_EQ(GUI_fn_ulGetElementRef(ulPage, Id("absent")), GUI_C_ulNoRef);
    // A failed reference passed in comes out as a failed reference, so area and element lookups
    // can be chained and the last result checked alone.
    EXPECT_EQ(GUI_fn_ulGetElementRef(GUI_C_ulNoRef, Id("volume")), GUI_C_ulNoRef);
}

TEST_F(GuiRefsTest, AnInstanceNamesTheAreaItShowsAndOtherElementsNone)
{
    const GUI_st_ElementRef ulPage = GUI_fn_ulGetAreaRef(m_ulPackage, Id("controls"));
    // "ok" shows area 2, the index "knob" has in the first test. The result has zero element bits,
    // so it names the area and not the button's own place in it.
    EXPECT_EQ(GUI_fn_ulGetLinkedPageRef(GUI_fn_ulGetElementRef(ulPage, Id("ok"))),
              m_ulPackage | 2u << GUI_C_ulAreaRefShift);
    EXPECT_EQ(GUI_fn_ulGetLinkedPageRef(GUI_fn_ulGetElementRef(ulPage, Id("picture"))), GUI_C_ulNoRef);
    EXPECT_EQ(GUI_fn_ulGetLinkedPageRef(GUI_C_ulNoRef), GUI_C_ulNoRef);
}

}  // namespace
