// Solving a loaded package's links: area links become pointers into this or
// an earlier package, materials and font families must lie in a loaded
// package, links to a kind of area their owner does not show are cut, and
// page instances find their elements; every failure is counted.
#include "ExternLibs/kelst/Include/Common/kelst/linksolvervisitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/duplicateareamanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/support/kelst_packages.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;
using namespace KovaTools;
using kelst_test::LoadOutcome;
using kelst_test::MakeKpbArea;
using kelst_test::MakeKpbElement;

KpbAreaLink LinkTo(const std::string& area, const std::string& package = "")
{
    return KpbAreaLink{0, package, area.empty() ? std::nullopt : std::optional<std::uint32_t>(KpbId(area)), false};
}

// A package of the target areas of every kind, then the areas given.
KpbPackage Targets(std::vector<KpbArea> more = {})
{
    KpbPackage package = KpbMinimalPackage("targets");
    package.areas = {MakeKpbArea(kKpbPage, "page", {MakeKpbElement(kKpbImage, "inner")}), MakeKpbArea(kKpbArea, "area"),
                     MakeKpbArea(kKpbButton, "button"), MakeKpbArea(kKpbCheckBox, "check"),
                     MakeKpbArea(kKpbCursor, "cursor")};
    for (KpbArea& area : more)
        package.areas.push_back(std::move(area));
    return package;
}

Widget* WidgetOf(const LoadOutcome& outcome, const std::string& area, UInt32 element)
{
    Area* owner = outcome.m_package->GetAreaById(Id(KpbId(area)));
    return owner && owner->GetElement(element) ? owner->GetElement(element)->GetWidget() : nullptr;
}

class KelstLinkSolverTest : public ::testing::Test {
protected:
    kelst_test::RecordingAssertManager m_asserts;
    kelst_test::PackageHost m_host;
};

TEST_F(KelstLinkSolverTest, AMaterialOfAPackageNotLoadedIsCutAndCountedAndThePackageStays)
{
    KpbElement image = MakeKpbElement(kKpbImage, "picture");
    image.widget.material = KpbMaterialRef{KpbId("tile"), "absent.kpb"};
    KpbElement own = MakeKpbElement(kKpbImage, "own");
    own.widget.material = KpbMaterialRef{KpbId("local"), ""};
    KpbPackage package = KpbMinimalPackage();
    package.materials.push_back({KpbId("local"), "", 0, 0, 1, 1});
    package.areas = {MakeKpbArea(kKpbArea, "area", {image, own})};
    const LoadOutcome outcome = m_host.Load("ui/b.kpb", package);
    ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
    ASSERT_NE(outcome.m_package, nullptr);
    EXPECT_FALSE(outcome.m_failed);
    EXPECT_EQ(static_cast<Image*>(WidgetOf(outcome, "area", 0))->GetMaterial(), nullptr);
    EXPECT_EQ(static_cast<Image*>(WidgetOf(outcome, "area", 1))->GetMaterial(), outcome.m_package->GetMaterial(0));
    EXPECT_EQ(outcome.m_unresolved, 1);
}

TEST_F(KelstLinkSolverTest, ALinkIntoAnotherPackageResolvesOnlyOnceThatPackageWasLoaded)
{
    KpbElement instance = MakeKpbElement(kKpbAreaInstance, "shows");
    instance.widget.links[0] = LinkTo("area", "a.kpb");
    KpbElement packageOnly = MakeKpbElement(kKpbAreaInstance, "package only");
    packageOnly.widget.links[0] = LinkTo("", "a.kpb");
    KpbElement noLink = MakeKpbElement(kKpbAreaInstance, "no link");
    const KpbPackage user = Targets({MakeKpbArea(kKpbArea, "user", {instance, packageOnly, noLink})});

    const LoadOutcome early = m_host.Load("ui/early.kpb", user, false);
    ASSERT_EQ(early.m_result, PACKAGE_LOADED);
    const AreaLink& earlyLink = static_cast<AreaInstance*>(WidgetOf(early, "user", 0))->GetAreaLink();
    EXPECT_EQ(earlyLink.GetArea(), nullptr);
    EXPECT_EQ(earlyLink.GetPackage(), nullptr);
    // The area link and the package-only link each miss their package.
    EXPECT_EQ(early.m_unresolved, 2);
    delete early.m_package;

    const LoadOutcome a = m_host.Load("ui/a.kpb", Targets());
    ASSERT_EQ(a.m_result, PACKAGE_LOADED);
    const LoadOutcome late = m_host.Load("ui/late.kpb", user);
    ASSERT_EQ(late.m_result, PACKAGE_LOADED);
    EXPECT_EQ(late.m_unresolved, 0);
    const AreaLink& link = static_cast<AreaInstance*>(WidgetOf(late, "user", 0))->GetAreaLink();
    EXPECT_EQ(link.GetPackage(), a.m_package);
    EXPECT_EQ(link.GetArea(), a.m_package->GetAreaById(Id(KpbId("area"))));
    EXPECT_EQ(link.GetLinkTags(), nullptr);
    const AreaLink& toPackage = static_cast<AreaInstance*>(WidgetOf(late, "user", 1))->GetAreaLink();
    EXPECT_EQ(toPackage.GetPackage(), a.m_package);
    EXPECT_EQ(toPackage.GetArea(), nullptr);
    const AreaLink& none = static_cast<AreaInstance*>(WidgetOf(late, "user", 2))->GetAreaLink();
    EXPECT_EQ(none.GetPackage(), nullptr);
    EXPECT_EQ(none.GetArea(), nullptr);
    EXPECT_EQ(none.GetLinkTags(), nullptr);
}

TEST_F(KelstLinkSolverTest, EachInstanceKindAcceptsOnlyItsKindOfArea)
{
    struct Case {
        std::int32_t m_widget;
        const char* m_accepted;
    };
    const Case cases[] = {{kKpbAreaInstance, "area"},     {kKpbAutonomousAreaInstance, "area"},
                          {kKpbButtonInstance, "button"}, {kKpbCheckBoxInstance, "check"},
                          {kKpbRadioButtonInstance, "check"}, {kKpbPageInstance, "page"}};
    const char* kinds[] = {"page", "area", "button", "check", "cursor"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_widget);
        std::vector<KpbElement> elements;
        for (const char* kind : kinds) {
            KpbElement instance = MakeKpbElement(c.m_widget, std::string("to ") + kind);
            instance.widget.links[0] = LinkTo(kind);
            elements.push_back(instance);
        }
        const LoadOutcome outcome =
            m_host.Load("ui/kinds.kpb", Targets({MakeKpbArea(kKpbPage, "user", elements)}), false);
        ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
        EXPECT_EQ(outcome.m_invalid, 4);
        EXPECT_EQ(outcome.m_unresolved, 0);
        for (UInt32 i = 0; i < 5; ++i) {
            const AreaLink& link = static_cast<AreaInstance*>(WidgetOf(outcome, "user", i))->GetAreaLink();
            const bool accepted = std::string(kinds[i]) == c.m_accepted;
            EXPECT_EQ(link.GetArea() != nullptr, accepted) << kinds[i];
            EXPECT_EQ(link.GetPackage() != nullptr, accepted) << kinds[i];
        }
        delete outcome.m_package;
    }
}

TEST_F(KelstLinkSolverTest, ListAndEditBoxesCheckEachLinkAgainstItsOwnKinds)
{
    KpbElement list = MakeKpbElement(kKpbListBox, "list");
    list.widget.links[0] = LinkTo("cursor");
    list.widget.links[1] = LinkTo("cursor");
    list.widget.links[2] = LinkTo("button");
    KpbElement edit = MakeKpbElement(kKpbEditBox, "edit");
    edit.widget.links[0] = LinkTo("area");
    edit.widget.links[1] = LinkTo("cursor");
    KpbElement slider = MakeKpbElement(kKpbSlider, "slider");
    slider.widget.links = {LinkTo("area"), LinkTo("button"), LinkTo("page"), LinkTo("cursor")};
    const LoadOutcome outcome =
        m_host.Load("ui/boxes.kpb", Targets({MakeKpbArea(kKpbPage, "user", {list, edit, slider})}));
    ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
    const ListBox* listBox = static_cast<ListBox*>(WidgetOf(outcome, "user", 0));
    Area* cursor = outcome.m_package->GetAreaById(Id(KpbId("cursor")));
    EXPECT_EQ(listBox->GetAreaLink(ListBox::ITEM_LINK).GetArea(), nullptr);
    EXPECT_EQ(listBox->GetAreaLink(ListBox::HEADER_LINK).GetArea(), cursor);
    EXPECT_NE(listBox->GetAreaLink(ListBox::FOOTER_LINK).GetArea(), nullptr);
    const EditBox* editBox = static_cast<EditBox*>(WidgetOf(outcome, "user", 1));
    EXPECT_EQ(editBox->GetAreaLink(EditBox::FIELD_LINK).GetArea(), nullptr);
    EXPECT_EQ(editBox->GetAreaLink(EditBox::CURSOR_LINK).GetArea(), cursor);
    // The edit box draws its cursor area itself.
    EXPECT_FALSE(cursor->IsVisible());
    const Slider* sliderWidget = static_cast<Slider*>(WidgetOf(outcome, "user", 2));
    EXPECT_EQ(sliderWidget->GetAreaLink(Slider::KNOB_LINK).GetArea(), nullptr);
    EXPECT_NE(sliderWidget->GetAreaLink(Slider::TRACK_LINK).GetArea(), nullptr);
    // The list box's first link, the edit box's first and the slider's page.
    EXPECT_EQ(outcome.m_invalid, 3);
    EXPECT_EQ(outcome.m_unresolved, 0);
}

TEST_F(KelstLinkSolverTest, APageInstanceFindsItsElementsAndCountsEachUnknownOne)
{
    KpbElement known = MakeKpbElement(kKpbPageInstance, "known");
    known.widget.links[0] = LinkTo("page");
    known.widget.elementRefs[1] = KpbId("inner");
    KpbElement unknown = MakeKpbElement(kKpbPageInstance, "unknown");
    unknown.widget.links[0] = LinkTo("page");
    unknown.widget.elementRefs[0] = KpbId("inner");
    unknown.widget.elementRefs[3] = KpbId("nowhere");
    KpbElement unused = MakeKpbElement(kKpbPageInstance, "unused");
    unused.widget.links[0] = LinkTo("page");
    const LoadOutcome outcome =
        m_host.Load("ui/pi.kpb", Targets({MakeKpbArea(kKpbPage, "user", {known, unknown, unused})}));
    ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
    Element* inner = outcome.m_package->GetAreaById(Id(KpbId("page")))->GetElement(0);
    const PageInstance* first = static_cast<PageInstance*>(WidgetOf(outcome, "user", 0));
    EXPECT_EQ(first->m_elements[1], inner);
    EXPECT_EQ(first->m_elements[0], nullptr);
    const PageInstance* second = static_cast<PageInstance*>(WidgetOf(outcome, "user", 1));
    EXPECT_EQ(second->m_elements[0], inner);
    EXPECT_EQ(second->m_elements[3], nullptr);
    EXPECT_EQ(outcome.m_unresolved, 1);
    EXPECT_EQ(outcome.m_invalid, 0);
}

TEST_F(KelstLinkSolverTest, LinksOfActionsAndCommandsAreSolvedButNotKindChecked)
{
    KpbElement image = MakeKpbElement(kKpbImage, "anim");
    image.keyframes[0].actions = {KpbAction{1, LinkTo("cursor"), 0}, KpbAction{0, LinkTo("gone"), 2}};
    KpbElement rich = MakeKpbElement(kKpbRichText, "rich");
    KpbTextCommand inset;
    inset.type = 14;
    inset.link = LinkTo("button");
    KpbTextCommand font;
    font.type = 0;
    font.font = {"Missing", ""};
    rich.keyframes[0].state.commands = {inset, font};
    KpbElement text = MakeKpbElement(kKpbText, "text");
    text.widget.fontFamily = {"Missing", ""};
    const LoadOutcome outcome =
        m_host.Load("ui/acts.kpb", Targets({MakeKpbArea(kKpbArea, "user", {image, rich, text})}));
    ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
    Area* owner = outcome.m_package->GetAreaById(Id(KpbId("user")));
    Keyframe* keyframe = owner->GetElement(0)->GetKeyframe(0);
    const AreaLink& stop = static_cast<ActionStop*>(keyframe->GetAction(0))->GetAreaLink();
    EXPECT_EQ(stop.GetArea(), outcome.m_package->GetAreaById(Id(KpbId("cursor"))));
    EXPECT_EQ(stop.GetLinkTags(), nullptr);
    EXPECT_EQ(static_cast<ActionGotoFrame*>(keyframe->GetAction(1))->GetAreaLink().GetArea(), nullptr);
    // The missing area, and the font family named twice (read at once).
    EXPECT_EQ(outcome.m_unresolved, 3);
    EXPECT_EQ(outcome.m_invalid, 0);
}

TEST_F(KelstLinkSolverTest, ALinkAskingForACopyIsSolvedAndThenMovedToItsCopy)
{
    KpbElement instance = MakeKpbElement(kKpbAreaInstance, "copy");
    KpbAreaLink link = LinkTo("area");
    link.duplicate = true;
    instance.widget.links[0] = link;
    const LoadOutcome outcome = m_host.Load("ui/dup.kpb", Targets({MakeKpbArea(kKpbArea, "user", {instance})}));
    ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
    AreaLink& solved = static_cast<AreaInstance*>(WidgetOf(outcome, "user", 0))->GetAreaLink();
    EXPECT_EQ(solved.GetFlags(), AreaLink::FLAG_DUPLICATE);
    // The registration ends with the load's duplication.
    EXPECT_EQ(DuplicateAreaManager::Get()->GetAreaLinkCount(), 0u);
    const Area* original = outcome.m_package->GetAreaById(Id(KpbId("area")));
    const std::string copyName = std::to_string(original->GetId().GetValue()) + "_copy";
    EXPECT_EQ(solved.GetArea(), outcome.m_package->GetAreaById(Id::Hash(copyName.c_str())));
    EXPECT_NE(solved.GetArea(), nullptr);
    EXPECT_EQ(solved.GetPackage(), outcome.m_package);
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

}  // namespace
