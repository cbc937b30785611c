// Cloning an element for an area's copy: the clone holds new objects filled
// from the original, shares its resources and link targets, and leads to the
// copy where the original led to its own area; the copy's focus neighbours
// are then pointed at the copy's own elements.
#include "ExternLibs/kelst/Include/Common/kelst/elementcloningvisitor.h"

#include <gtest/gtest.h>

#include <string>

#include "ExternLibs/kelst/Include/Common/kelst/action.h"
#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/elementcloninglinkvisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/factory.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/support/kelst_packages.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;
using namespace KovaTools;
using kelst_test::MakeKpbArea;
using kelst_test::MakeKpbElement;

// The area named must be one of those HomePackage puts in the package.
KpbAreaLink LinkTo(const std::string& area)
{
    return KpbAreaLink{0, "", KpbId(area), false};
}

// Gives every state the same rectangle, so keyframes differ in frame, curve, colour and actions
// only.
KpbKeyframe Frame(std::int32_t frame, std::int32_t curve, std::uint32_t color, std::vector<KpbAction> actions = {})
{
    KpbKeyframe keyframe;
    keyframe.frame = frame;
    keyframe.curve = curve;
    keyframe.state.color = color;
    keyframe.state.rect = {1, 20, 2, 30};
    keyframe.actions = std::move(actions);
    return keyframe;
}

// "home", a page (whose neighbours the load solves): two buttons that are each other's neighbours (the first with
// actions into its own area and elsewhere, and an event handler), a list
// box with a row link and an image whose keyframes carry no actions.
KpbPackage HomePackage()
{
    // The first action targets frame 7 of the button's own area and the second leads to another
    // area, which lets one keyframe show both ways a link can be cloned.
    KpbElement first = MakeKpbElement(kKpbButtonInstance, "first");
    first.clone = 1;
    first.maskMode = 1;
    first.widget.links[0] = LinkTo("knob");
    first.keyframes = {Frame(0, 1, 0xFF102030u, {KpbAction{0, LinkTo("home"), 7, 0, 0}, KpbAction{1, LinkTo("other")}}),
                       Frame(10, 2, 0x80405060u)};
    // Slot 1 is the neighbour below and slot 0 the one above, so "first" leads down to "second"
    // and "second" leads back up.
    first.neighbours[1] = KpbId("second");
    KpbHandler handler;
    // Two separate events hold one action each, so a clone that copied only one event's list would
    // be noticed.
    handler.events[2] = {KpbAction{3, LinkTo("other"), 0, 1, 2}};
    handler.events[5] = {KpbAction{4, {}, 0, 0, 3}};
    first.handlers.push_back(handler);

    KpbElement second = MakeKpbElement(kKpbButtonInstance, "second");
    second.clone = 1;
    // The only element marked hidden, so that the comparison of visibility flags covers both
    // values.
    second.hidden = 1;
    second.widget.links[0] = LinkTo("knob");
    second.neighbours[0] = KpbId("first");

    KpbElement list = MakeKpbElement(kKpbListBox, "list");
    list.clone = 1;
    list.widget.links[0] = LinkTo("row");
    // Left empty on purpose of the header check: the clone's header link must have no area either.
    list.widget.links[1] = KpbAreaLink{};

    KpbElement picture = MakeKpbElement(kKpbImage, "picture");
    picture.clone = 1;
    picture.widget.material = KpbMaterialRef{KpbId("tile"), ""};
    picture.keyframes = {Frame(0, 0, 0xFFFFFFFFu), Frame(4, 3, 0x11223344u), Frame(9, 1, 0x55667788u)};

    KpbPackage package = KpbMinimalPackage("home");
    package.materials.push_back({KpbId("tile"), "tile.tex", 0, 0, 1, 1});
    package.areas = {MakeKpbArea(kKpbPage, "home", {first, second, list, picture}), MakeKpbArea(kKpbArea, "other"),
                     MakeKpbArea(kKpbArea, "row"), MakeKpbArea(kKpbButton, "knob")};
    return package;
}

// Loads the package once per test and prepares an empty area of the same type as "home" to receive
// clones. The package's areas are only looked at here, while m_copy belongs to the fixture, which
// deletes it.
class KelstElementCloningTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_outcome = m_host.Load("home.kpb", HomePackage());
        // A fatal failure here skips the test body but still runs TearDown; m_copy is then null,
        // and deleting null does nothing.
        ASSERT_NE(m_outcome.m_package, nullptr);
        m_home = m_outcome.m_package->GetAreaById(Id(KpbId("home")));
        m_other = m_outcome.m_package->GetAreaById(Id(KpbId("other")));
        ASSERT_NE(m_home, nullptr);
        m_copy = Factory::GetSingleton()->CreateArea(m_home->GetType());
        // Forgets reports made while loading, so that later checks see those from cloning alone.
        m_asserts.Clear();
    }
    void TearDown() override { delete m_copy; }

    Element* Original(const std::string& name) const { return m_home->FindElement(Id(KpbId(name))); }
    // Clones one element and hands it to the copy, which owns it from then on. Adding it matters
    // for the neighbour tests too, since neighbours are looked for among the copy's elements. The
    // visitor lives for one element only, so nothing carries over between calls.
    Element* CloneIntoCopy(const std::string& name)
    {
        ElementCloningVisitor cloner(m_copy, m_home);
        Element* clone = cloner.Clone(Original(name));
        if (clone)
            m_copy->AddElement(clone);
        return clone;
    }

    kelst_test::RecordingAssertManager m_asserts;
    kelst_test::PackageHost m_host;
    kelst_test::LoadOutcome m_outcome;
    Area* m_home = nullptr;
    Area* m_other = nullptr;
    Area* m_copy = nullptr;
};

TEST_F(KelstElementCloningTest, ACloneHasTheOriginalsFlagsKindsKeyframesAndStateValues)
{
    // Together the four cover a mask mode, a hidden element, an area link in a list box, and
    // keyframes with and without actions.
    for (const char* name : {"first", "second", "list", "picture"}) {
        SCOPED_TRACE(name);
        const Element* original = Original(name);
        const Element* clone = CloneIntoCopy(name);
        ASSERT_NE(clone, nullptr);
        EXPECT_NE(clone, original);
        EXPECT_EQ(clone->GetId(), original->GetId());
        EXPECT_EQ(clone->GetType(), original->GetType());
        EXPECT_EQ(clone->IsVisible(), original->IsVisible());
        EXPECT_TRUE(clone->IsCopiedWithInstance());
        EXPECT_EQ(clone->GetCurrentKeyframe(), original->GetCurrentKeyframe());
        EXPECT_EQ(clone->GetMaskMode(), original->GetMaskMode());
        // The widget must be a new object of the same type. Sharing it would make the value
        // comparisons below pass for the wrong reason.
        ASSERT_NE(clone->GetWidget(), original->GetWidget());
        EXPECT_EQ(clone->GetWidgetType(), original->GetWidgetType());
        EXPECT_EQ(clone->GetWidget()->GetCurrentState()->GetStateProperties().m_color, original->GetWidget()->GetCurrentState()->GetStateProperties().m_color);
        // Fatal on a mismatch, because the loop uses the clone's count to index the original's
        // keyframes.
        ASSERT_EQ(clone->GetKeyframeCount(), original->GetKeyframeCount());
        for (UInt32 i = 0; i < clone->GetKeyframeCount(); ++i) {
            const Keyframe* copied = clone->GetKeyframe(i);
            const Keyframe* source = original->GetKeyframe(i);
            EXPECT_NE(copied, source);
            EXPECT_EQ(copied->GetFrameIdx(), source->GetFrameIdx());
            EXPECT_EQ(copied->GetCurve(), source->GetCurve());
            ASSERT_NE(copied->GetState(), source->GetState());
            EXPECT_EQ(copied->GetState()->GetType(), source->GetState()->GetType());
            EXPECT_EQ(copied->GetState()->GetStateProperties().m_color, source->GetState()->GetStateProperties().m_color);
            // Only states of this kind have a rectangle, and the casts are valid only after this
            // check.
            if (source->GetState()->IsKindOf(StateType::RECT_STATE)) {
                EXPECT_EQ(static_cast<const RectState*>(copied->GetState())->GetRect(),
                          static_cast<const RectState*>(source->GetState())->GetRect());
            }
            EXPECT_EQ(copied->GetActionCount(), source->GetActionCount());
        }
    }
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

// Writes to every level of the clone, from widget state to handler actions, and then reads the
// original. A pointer shared at any of these levels would show the new value there.
TEST_F(KelstElementCloningTest, ChangingTheCloneLeavesTheOriginalAlone)
{
    Focusable* original = static_cast<Focusable*>(Original("first"));
    Focusable* clone = static_cast<Focusable*>(CloneIntoCopy("first"));
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(clone->GetEventHandlerCount(), 1u);

    clone->GetWidget()->GetCurrentState()->GetStateProperties().m_color = 1;
    clone->GetKeyframe(0)->GetState()->GetStateProperties().m_color = 2;
    clone->GetKeyframe(1)->SetFrameIdx(99);
    // The cast relies on the package data: the first action of keyframe 0 is the one loaded as a
    // jump to frame 7.
    static_cast<ActionGotoFrame*>(clone->GetKeyframe(0)->GetAction(0))->m_targetFrame = 3;
    ActionEventHandler* handler = static_cast<ActionEventHandler*>(clone->GetEventHandler(0).GetPtr());
    ASSERT_NE(handler, original->GetEventHandler(0).GetPtr());
    // Adds a second action to event 2 of the clone's handler. The clone must then count two and
    // the original still one, which shows that the action lists are separate as well as the
    // handlers.
    handler->AddAction(Factory::GetSingleton()->CreateAction(ActionType(ActionType::STOP)), 2);

    EXPECT_NE(original->GetWidget()->GetCurrentState()->GetStateProperties().m_color, 1u);
    EXPECT_EQ(original->GetKeyframe(0)->GetState()->GetStateProperties().m_color, 0xFF102030u);
    EXPECT_EQ(original->GetKeyframe(1)->GetFrameIdx(), 10u);
    EXPECT_EQ(static_cast<ActionGotoFrame*>(original->GetKeyframe(0)->GetAction(0))->m_targetFrame, 7);
    const ActionEventHandler* originalHandler =
        static_cast<const ActionEventHandler*>(original->GetEventHandler(0).GetPtr());
    EXPECT_EQ(originalHandler->GetActionCount(2), 1u);
    EXPECT_EQ(handler->GetActionCount(2), 2u);
    // The handler's other event was cloned with its value.
    ASSERT_EQ(handler->GetActionCount(5), 1u);
    EXPECT_NE(handler->GetAction(0, 5), originalHandler->GetAction(0, 5));
    // The 3 comes from the last value of the action that HomePackage placed under event 5.
    EXPECT_EQ(static_cast<ActionPopPage*>(handler->GetAction(0, 5))->m_layer, 3);
}

TEST_F(KelstElementCloningTest, TheCloneSharesTheOriginalsMaterial)
{
    const Image* original = static_cast<const Image*>(Original("picture")->GetWidget());
    const Image* clone = static_cast<const Image*>(CloneIntoCopy("picture")->GetWidget());
    // Without this, two null materials would compare equal and the test would prove nothing.
    ASSERT_NE(original->GetMaterial(), nullptr);
    EXPECT_EQ(clone->GetMaterial(), original->GetMaterial());
}

TEST_F(KelstElementCloningTest, LinksToTheOwnAreaLeadToTheCopyAndOthersKeepTheirTarget)
{
    const Element* clone = CloneIntoCopy("first");
    ASSERT_NE(clone, nullptr);
    const Keyframe* keyframe = clone->GetKeyframe(0);
    ASSERT_EQ(keyframe->GetActionCount(), 2u);
    const ActionArea* ownArea = static_cast<const ActionArea*>(keyframe->GetAction(0));
    const ActionArea* elsewhere = static_cast<const ActionArea*>(keyframe->GetAction(1));
    // The original's link led to "home", the area being cloned, so it is redirected to the copy.
    // The package it names stays the loaded one.
    EXPECT_EQ(ownArea->GetAreaLink().GetArea(), m_copy);
    EXPECT_EQ(ownArea->GetAreaLink().GetPackage(), m_outcome.m_package);
    EXPECT_EQ(elsewhere->GetAreaLink().GetArea(), m_other);
    // The target is shared but the link object is not, so changing the clone's link later cannot
    // redirect the original's.
    EXPECT_NE(&elsewhere->GetAreaLink(), &static_cast<const ActionArea*>(Original("first")->GetKeyframe(0)->GetAction(1))->GetAreaLink());

    const ListBox* list = static_cast<const ListBox*>(CloneIntoCopy("list")->GetWidget());
    const ListBox* originalList = static_cast<const ListBox*>(Original("list")->GetWidget());
    EXPECT_EQ(list->GetAreaLink(ListBox::ITEM_LINK).GetArea(), originalList->GetAreaLink(ListBox::ITEM_LINK).GetArea());
    // Rules out that the comparison above succeeded because neither link had been resolved.
    EXPECT_NE(list->GetAreaLink(ListBox::ITEM_LINK).GetArea(), nullptr);
    EXPECT_EQ(list->GetAreaLink(ListBox::HEADER_LINK).GetArea(), nullptr);
}

TEST_F(KelstElementCloningTest, KeyframesWithoutActionsGetNoActionList)
{
    const Element* clone = CloneIntoCopy("picture");
    ASSERT_NE(clone, nullptr);
    for (UInt32 i = 0; i < clone->GetKeyframeCount(); ++i) {
        // Cleared for each keyframe, so that one keyframe's report cannot stand in for the next
        // one's.
        m_asserts.Clear();
        EXPECT_EQ(clone->GetKeyframe(i)->GetAction(0), nullptr);
        // Asking for an action reports "m_actions" when the keyframe has no list at all, which
        // tells a missing list from an empty one.
        EXPECT_TRUE(m_asserts.Has("m_actions"));
    }
}

TEST_F(KelstElementCloningTest, NeighboursOfAFullyClonedCopyLeadIntoTheCopy)
{
    Focusable* first = static_cast<Focusable*>(CloneIntoCopy("first"));
    Focusable* second = static_cast<Focusable*>(CloneIntoCopy("second"));
    // Has to run after both clones are in the copy: when "first" was cloned, the copy had no
    // "second" to point at.
    ElementCloningLinkVisitor(m_copy, m_home).UpdateNeighbors();

    EXPECT_EQ(first->GetNeighbour(Focusable::DOWN), second);
    EXPECT_EQ(second->GetNeighbour(Focusable::UP), first);
    // The ends of the pair had no neighbour in the original, and the update must neither invent
    // one nor report its absence.
    EXPECT_EQ(first->GetNeighbour(Focusable::UP), nullptr);
    EXPECT_EQ(second->GetNeighbour(Focusable::DOWN), nullptr);
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

// The neighbour the copy lacks is reported and no pointer is stored for it:
// the clone keeps what its copy took from the original.
TEST_F(KelstElementCloningTest, ANeighbourMissingFromTheCopyIsReportedAndNotStored)
{
    Focusable* first = static_cast<Focusable*>(CloneIntoCopy("first"));
    // Read before the update, so that the last check can tell an untouched pointer from one that
    // was replaced or cleared. "second" is never cloned here, which leaves the copy without a
    // match.
    Focusable* kept = first->GetNeighbour(Focusable::DOWN);
    ElementCloningLinkVisitor(m_copy, m_home).UpdateNeighbors();

    EXPECT_TRUE(m_asserts.Has("newNeighbor != 0"));
    EXPECT_EQ(first->GetNeighbour(Focusable::DOWN), kept);
}

}  // namespace
