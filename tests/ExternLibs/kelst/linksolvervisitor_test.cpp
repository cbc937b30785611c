// Solving a loaded package's links: area links become pointers into this or
// an earlier package, materials and font families must lie in a loaded
// package, links to a kind of area their owner does not show are cut, and
// page instances find their elements; every failure is counted.
#include "ExternLibs/kelst/Include/Common/kelst/linksolvervisitor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"
#include "ExternLibs/kelst/Include/Common/kelst/duplicateareamanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/Include/Common/kelst/pagestack.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/Include/Common/kelst/textcommand.h"
#include "ExternLibs/kelst/support/kelst_host.h"
#include "ExternLibs/kelst/support/kelst_packages.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;
using namespace KovaTools;
using kelst_test::LoadOutcome;
using kelst_test::MakeKpbArea;
using kelst_test::MakeKpbElement;

// An empty package name means the package that holds the link. Both names are hashed or passed on
// as they are, so a misspelt target gives a link that fails to resolve and shows up in
// m_unresolved.
KpbAreaLink LinkTo(const std::string& area, const std::string& package = "")
{
    // An empty area name leaves the id unset instead of hashing the empty string. That makes two
    // special links possible: with a package name it refers to the package alone, and it then
    // resolves with a package but no area.
    return KpbAreaLink{0, package, area.empty() ? std::nullopt : std::optional<std::uint32_t>(KpbId(area)), false};
}

// A package of the target areas of every kind, then the areas given.
KpbPackage Targets(std::vector<KpbArea> more = {})
{
    // Tests rely on this layout: "page" holds "inner" as its element 0, and each of the five kinds
    // has exactly one area, named once. Areas passed in must use other names, since the tests look
    // areas up by the hash of the name.
    KpbPackage package = KpbMinimalPackage("targets");
    package.areas = {MakeKpbArea(kKpbPage, "page", {MakeKpbElement(kKpbImage, "inner")}), MakeKpbArea(kKpbArea, "area"),
                     MakeKpbArea(kKpbButton, "button"), MakeKpbArea(kKpbCheckBox, "check"),
                     MakeKpbArea(kKpbCursor, "cursor")};
    // The vector was taken by value, so its areas can be moved out. They land after the five
    // targets, which means a link in them points backwards in the area order.
    for (KpbArea& area : more)
        package.areas.push_back(std::move(area));
    return package;
}

// The index is the element's place in the description's list. Null comes back when the area or the
// element is not found; most callers cast the result and use it at once, so a wrong name or index
// crashes the test instead of failing it.
Widget* WidgetOf(const LoadOutcome& outcome, const std::string& area, UInt32 element)
{
    Area* owner = outcome.m_package->GetAreaById(Id(KpbId(area)));
    return owner && owner->GetElement(element) ? owner->GetElement(element)->GetWidget() : nullptr;
}

// The assert manager is declared before the host, so it is built first and destroyed last and is
// in place for the host's whole life. Both are new for each test but shared by the loads within
// one, so tests that load in a loop clear the reports themselves.
class KelstLinkSolverTest : public ::testing::Test {
protected:
    kelst_test::RecordingAssertManager m_asserts;
    kelst_test::PackageHost m_host;
};

// A link that fails does not fail the load: the result stays PACKAGE_LOADED and m_failed false.
// Two images sit side by side so that one broken material is shown not to disturb its neighbour.
TEST_F(KelstLinkSolverTest, AMaterialOfAPackageNotLoadedIsCutAndCountedAndThePackageStays)
{
    KpbElement image = MakeKpbElement(kKpbImage, "picture");
    // No package of this name is loaded in the test, so the reference has nowhere to resolve and
    // the image ends with a null material.
    image.widget.material = KpbMaterialRef{KpbId("tile"), "absent.kpb"};
    KpbElement own = MakeKpbElement(kKpbImage, "own");
    // The empty package name points at the package being loaded, whose materials list gets "local"
    // as its first entry below. That is why the second image is compared with GetMaterial(0).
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

// The same description is loaded twice, before and after "a.kpb", so that the only difference
// between two unresolved links and none is whether the other package was there.
TEST_F(KelstLinkSolverTest, ALinkIntoAnotherPackageResolvesOnlyOnceThatPackageWasLoaded)
{
    KpbElement instance = MakeKpbElement(kKpbAreaInstance, "shows");
    instance.widget.links[0] = LinkTo("area", "a.kpb");
    KpbElement packageOnly = MakeKpbElement(kKpbAreaInstance, "package only");
    packageOnly.widget.links[0] = LinkTo("", "a.kpb");
    KpbElement noLink = MakeKpbElement(kKpbAreaInstance, "no link");
    // This package also has an area named "area" of its own. A solver that ignored the package
    // name would still find something, which is why the later checks compare pointers with the
    // areas of "a.kpb".
    const KpbPackage user = Targets({MakeKpbArea(kKpbArea, "user", {instance, packageOnly, noLink})});

    // With false as the last argument the test deletes the package itself, as it does further
    // down; the loads without it are not deleted by the tests.
    const LoadOutcome early = m_host.Load("ui/early.kpb", user, false);
    ASSERT_EQ(early.m_result, PACKAGE_LOADED);
    const AreaLink& earlyLink = static_cast<AreaInstance*>(WidgetOf(early, "user", 0))->GetAreaLink();
    EXPECT_EQ(earlyLink.GetArea(), nullptr);
    // An unresolved link ends up with neither pointer set, so code can test either one. The third
    // element has no link at all and adds nothing to the count.
    EXPECT_EQ(earlyLink.GetPackage(), nullptr);
    // The area link and the package-only link each miss their package.
    EXPECT_EQ(early.m_unresolved, 2);
    // earlyLink refers into this package and must not be used after this point.
    delete early.m_package;

    const LoadOutcome a = m_host.Load("ui/a.kpb", Targets());
    ASSERT_EQ(a.m_result, PACKAGE_LOADED);
    const LoadOutcome late = m_host.Load("ui/late.kpb", user);
    ASSERT_EQ(late.m_result, PACKAGE_LOADED);
    // The package-only link counts as resolved although its area stays null, and the element
    // without a link is still no failure.
    EXPECT_EQ(late.m_unresolved, 0);
    const AreaLink& link = static_cast<AreaInstance*>(WidgetOf(late, "user", 0))->GetAreaLink();
    EXPECT_EQ(link.GetPackage(), a.m_package);
    EXPECT_EQ(link.GetArea(), a.m_package->GetAreaById(Id(KpbId("area"))));
    // The tags that name the target are gone once the link holds pointers. Anything that needs the
    // names has to read them before the links are solved.
    EXPECT_EQ(link.GetLinkTags(), nullptr);
    const AreaLink& toPackage = static_cast<AreaInstance*>(WidgetOf(late, "user", 1))->GetAreaLink();
    EXPECT_EQ(toPackage.GetPackage(), a.m_package);
    EXPECT_EQ(toPackage.GetArea(), nullptr);
    const AreaLink& none = static_cast<AreaInstance*>(WidgetOf(late, "user", 2))->GetAreaLink();
    EXPECT_EQ(none.GetPackage(), nullptr);
    EXPECT_EQ(none.GetArea(), nullptr);
    EXPECT_EQ(none.GetLinkTags(), nullptr);
}

// Thirty links are tried, six instance kinds against five kinds of area. Plain and autonomous area
// instances share one accepted kind, and so do check box and radio button instances, which both
// take a check box area.
TEST_F(KelstLinkSolverTest, EachInstanceKindAcceptsOnlyItsKindOfArea)
{
    struct Case {
        std::int32_t m_widget;
        const char* m_accepted;
    };
    const Case cases[] = {{kKpbAreaInstance, "area"},     {kKpbAutonomousAreaInstance, "area"},
                          {kKpbButtonInstance, "button"}, {kKpbCheckBoxInstance, "check"},
                          {kKpbRadioButtonInstance, "check"}, {kKpbPageInstance, "page"}};
    // The order here is also the order of the elements built below, so index i names both the
    // target kind and the element that links to it.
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
        // Five links with one accepted leave four cut. A target that exists but has the wrong kind
        // is counted as invalid and not as unresolved, so the two counters tell a bad reference
        // from a missing one.
        EXPECT_EQ(outcome.m_invalid, 4);
        EXPECT_EQ(outcome.m_unresolved, 0);
        for (UInt32 i = 0; i < 5; ++i) {
            // All six instance kinds are read through AreaInstance, so this cast holds only while
            // each of their widget classes derives from it.
            const AreaLink& link = static_cast<AreaInstance*>(WidgetOf(outcome, "user", i))->GetAreaLink();
            const bool accepted = std::string(kinds[i]) == c.m_accepted;
            EXPECT_EQ(link.GetArea() != nullptr, accepted) << kinds[i];
            // Cutting a link clears its package along with its area; a link cut for its kind does
            // not turn into a package-only link.
            EXPECT_EQ(link.GetPackage() != nullptr, accepted) << kinds[i];
        }
        // The next turn loads under the same file name, so this package is freed first.
        delete outcome.m_package;
    }
}

// These widgets carry several links, and each place has its own rule. The cursor area shows it: a
// list box refuses it as an item but takes it as a header, and an edit box takes it as its cursor
// but not as its field.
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
    // All four slider links are filled with different kinds, and the page is the one refused. It
    // sits at index 2, the knob, which is why KNOB_LINK is expected to be null below.
    slider.widget.links = {LinkTo("area"), LinkTo("button"), LinkTo("page"), LinkTo("cursor")};
    const LoadOutcome outcome =
        m_host.Load("ui/boxes.kpb", Targets({MakeKpbArea(kKpbPage, "user", {list, edit, slider})}));
    ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
    const ListBox* listBox = static_cast<ListBox*>(WidgetOf(outcome, "user", 0));
    Area* cursor = outcome.m_package->GetAreaById(Id(KpbId("cursor")));
    EXPECT_EQ(listBox->GetAreaLink(ListBox::ITEM_LINK).GetArea(), nullptr);
    // The header and the edit box's cursor link are both compared with this one area, so two
    // widgets may point at the same target without a copy being made.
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

// Page instances have a second step after their area link: ids in elementRefs are looked up among
// the elements of the page they show. The three instances cover a found id, a mix of found and
// unknown, and no ids at all.
TEST_F(KelstLinkSolverTest, APageInstanceFindsItsElementsAndCountsEachUnknownOne)
{
    KpbElement known = MakeKpbElement(kKpbPageInstance, "known");
    known.widget.links[0] = LinkTo("page");
    // Slot 1 is filled and slot 0 left empty to show that results keep their slot and are not
    // packed to the front.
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
    // "inner" is the first element of the target page. The instances are expected to hold this
    // very pointer, so it is fetched once and compared with both.
    Element* inner = outcome.m_package->GetAreaById(Id(KpbId("page")))->GetElement(0);
    const PageInstance* first = static_cast<PageInstance*>(WidgetOf(outcome, "user", 0));
    EXPECT_EQ(first->m_elements[1], inner);
    EXPECT_EQ(first->m_elements[0], nullptr);
    const PageInstance* second = static_cast<PageInstance*>(WidgetOf(outcome, "user", 1));
    EXPECT_EQ(second->m_elements[0], inner);
    EXPECT_EQ(second->m_elements[3], nullptr);
    // Of the three ids written, "inner" twice and "nowhere" once, one fails. Slots that name
    // nothing stay null without being counted, and the unknown id does not undo the instance's
    // other slot or its area link.
    EXPECT_EQ(outcome.m_unresolved, 1);
    EXPECT_EQ(outcome.m_invalid, 0);
}

// Links outside widgets go through the same solving but skip the kind check: a stop action may
// target a cursor area and a text command a button, and m_invalid stays 0.
TEST_F(KelstLinkSolverTest, LinksOfActionsAndCommandsAreSolvedButNotKindChecked)
{
    KpbElement image = MakeKpbElement(kKpbImage, "anim");
    // The first number picks the action class: 1 is read back as ActionStop and 0 as
    // ActionGotoFrame in the casts below. Changing these numbers without the casts would make the
    // casts wrong.
    image.keyframes[0].actions = {KpbAction{1, LinkTo("cursor"), 0}, KpbAction{0, LinkTo("gone"), 2}};
    KpbElement rich = MakeKpbElement(kKpbRichText, "rich");
    KpbTextCommand inset;
    // Type 14 is the area command, the one RichShowing builds too; type 0 below is the font
    // command.
    inset.type = 14;
    inset.link = LinkTo("button");
    KpbTextCommand font;
    font.type = 0;
    font.font = {"Missing", ""};
    rich.keyframes[0].state.commands = {inset, font};
    KpbElement text = MakeKpbElement(kKpbText, "text");
    // The same missing family is named by the text command and by this widget. They are counted
    // one by one, so with the "gone" area the total is three and not two.
    text.widget.fontFamily = {"Missing", ""};
    const LoadOutcome outcome =
        m_host.Load("ui/acts.kpb", Targets({MakeKpbArea(kKpbArea, "user", {image, rich, text})}));
    ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
    Area* owner = outcome.m_package->GetAreaById(Id(KpbId("user")));
    Keyframe* keyframe = owner->GetElement(0)->GetKeyframe(0);
    const AreaLink& stop = static_cast<ActionStop*>(keyframe->GetAction(0))->GetAreaLink();
    EXPECT_EQ(stop.GetArea(), outcome.m_package->GetAreaById(Id(KpbId("cursor"))));
    EXPECT_EQ(stop.GetLinkTags(), nullptr);
    // The failed link leaves the action itself in place, at its index and with its class, so the
    // action list keeps its length.
    EXPECT_EQ(static_cast<ActionGotoFrame*>(keyframe->GetAction(1))->GetAreaLink().GetArea(), nullptr);
    // The missing area, and the font family named twice (read at once).
    EXPECT_EQ(outcome.m_unresolved, 3);
    EXPECT_EQ(outcome.m_invalid, 0);
}

// Two steps are checked in order: the link first resolves to the original area, then duplication
// replaces that pointer with a copy in the same package.
TEST_F(KelstLinkSolverTest, ALinkAskingForACopyIsSolvedAndThenMovedToItsCopy)
{
    KpbElement instance = MakeKpbElement(kKpbAreaInstance, "copy");
    KpbAreaLink link = LinkTo("area");
    link.duplicate = true;
    instance.widget.links[0] = link;
    const LoadOutcome outcome = m_host.Load("ui/dup.kpb", Targets({MakeKpbArea(kKpbArea, "user", {instance})}));
    ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
    AreaLink& solved = static_cast<AreaInstance*>(WidgetOf(outcome, "user", 0))->GetAreaLink();
    // The flag outlives the duplication, so it tells that a link asked for a copy and not that the
    // copy is still to be made.
    EXPECT_EQ(solved.GetFlags(), AreaLink::FLAG_DUPLICATE);
    // The registration ends with the load's duplication.
    EXPECT_EQ(DuplicateAreaManager::Get()->GetAreaLinkCount(), 0u);
    const Area* original = outcome.m_package->GetAreaById(Id(KpbId("area")));
    // A copy's id is the hash of the original's id in decimal with "_copy" added: an id of 123
    // would give the hash of "123_copy". The test rebuilds it to find the copy.
    const std::string copyName = std::to_string(original->GetId().GetValue()) + "_copy";
    EXPECT_EQ(solved.GetArea(), outcome.m_package->GetAreaById(Id::Hash(copyName.c_str())));
    // If the copy were missing, both sides of the comparison above could be null and still be
    // equal. This check rules that out.
    EXPECT_NE(solved.GetArea(), nullptr);
    EXPECT_EQ(solved.GetPackage(), outcome.m_package);
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

// An element of the type whose first link shows the area.
KpbElement Showing(const std::string& name, const std::string& area, std::int32_t type = kKpbAreaInstance)
{
    KpbElement element = MakeKpbElement(type, name);
    // A slider is linked through index 2, its knob, and other types through index 0, which for a
    // list box is the item link.
    element.widget.links[type == kKpbSlider ? 2 : 0] = LinkTo(area);
    return element;
}

// The links of the package's widgets that still show an area.
std::vector<const AreaLink*> LinksShowingAnArea(const Package* package)
{
    // Area instances and sliders are looked at; links of list boxes, edit boxes and text commands
    // are not. The total can therefore be compared with the written links only for packages built
    // without those, as the loop cases are.
    std::vector<const AreaLink*> links;
    for (UInt32 a = 0; a < package->GetAreaCount(); ++a)
        for (UInt32 e = 0; e < package->GetArea(a)->GetElementCount(); ++e) {
            Widget* widget = package->GetArea(a)->GetElement(e)->GetWidget();
            if (widget->IsKindOf(WidgetType::AREA_INSTANCE))
                links.push_back(&static_cast<AreaInstance*>(widget)->GetAreaLink());
            else if (widget->IsKindOf(WidgetType::SLIDER))
                for (Int32 i = 0; i < Slider::NB_LINKS; ++i)
                    links.push_back(&static_cast<Slider*>(widget)->GetAreaLink(i));
        }
    // Cut links keep their place in the widget with a null area, so they are dropped here before
    // the caller counts.
    std::erase_if(links, [](const AreaLink* link) { return link->GetArea() == nullptr; });
    return links;
}

// The expected loop leaves out areas that merely lead to it. In "three areas" the walk goes page,
// A, B and back to A, so the loop is A, B and the cut falls on element 1 of B.
struct LoopCase {
    const char* name;
    std::vector<KpbArea> areas;
    // The areas on the loop from where the walk entered it.
    std::vector<std::string> loop;
    // The element whose link closes the loop.
    const char* cutArea;
    UInt32 cutElement;
};

// Each case closes exactly one loop, so one invalid link, one report and one missing link are
// expected. The cases differ in what carries the loop: plain, autonomous and page instances, and a
// slider on the way.
TEST_F(KelstLinkSolverTest, ALinkClosingALoopIsCutAndReportedWithTheAreasOnTheLoop)
{
    const LoopCase cases[] = {
        {"three areas",
         {MakeKpbArea(kKpbPage, "page", {Showing("toA", "A")}), MakeKpbArea(kKpbArea, "A", {Showing("toB", "B")}),
          MakeKpbArea(kKpbArea, "B", {MakeKpbElement(kKpbImage, "still"), Showing("back", "A")})},
         {"A", "B"},
         "B",
         1},
        {"an area inside itself",
         {MakeKpbArea(kKpbPage, "page", {Showing("toA", "A")}),
          MakeKpbArea(kKpbArea, "A", {Showing("self", "A", kKpbAutonomousAreaInstance)})},
         {"A"},
         "A",
         0},
        {"through a slider's part",
         {MakeKpbArea(kKpbPage, "page", {Showing("toA", "A")}), MakeKpbArea(kKpbArea, "A", {Showing("knob", "B", kKpbSlider)}),
          MakeKpbArea(kKpbArea, "B", {Showing("back", "A")})},
         {"A", "B"},
         "B",
         0},
        {"a page shown in itself", {MakeKpbArea(kKpbPage, "page", {Showing("sub", "page", kKpbPageInstance)})},
         {"page"},
         "page",
         0},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The reports pile up over the whole test, so without this a report from an earlier case
        // could satisfy a later one.
        m_asserts.Clear();
        KpbPackage package = KpbMinimalPackage("loops");
        package.areas = c.areas;
        const std::string file = std::string("ui/") + c.name + ".kpb";
        const LoadOutcome outcome = m_host.Load(file, package, false);
        ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
        ASSERT_NE(outcome.m_package, nullptr);
        EXPECT_FALSE(outcome.m_failed);
        EXPECT_EQ(outcome.m_invalid, 1);
        EXPECT_TRUE(m_asserts.Has(kelst_test::LinkLoopReport(c.loop)));
        const Widget* cut = WidgetOf(outcome, c.cutArea, c.cutElement);
        ASSERT_NE(cut, nullptr);
        // In each case the closing link belongs to an area, autonomous area or page instance, so
        // reading it as AreaInstance is valid. The slider case has its slider on the way and its
        // cut on the instance in B.
        EXPECT_EQ(static_cast<const AreaInstance*>(cut)->GetAreaLink().GetArea(), nullptr);
        // Only that link goes: every other one still shows its area.
        size_t written = 0;
        // The expected number comes from the description and not from the loaded package. For
        // "three areas" it is toA, toB and back, three links, of which two must remain.
        for (const KpbArea& area : c.areas)
            for (const KpbElement& element : area.elements)
                for (const auto& link : element.widget.links)
                    written += link && link->area ? 1 : 0;
        EXPECT_EQ(LinksShowingAnArea(outcome.m_package).size(), written - 1);
        delete outcome.m_package;
    }
}

// A page showing two instances of the first level; each level shows two
// instances of the next, the last two images: 2^levels leaves when walked
// whole.
KpbPackage DeepPackage(int levels)
{
    // Both the areas and the links to them take their names from here, so they hash to the same
    // ids.
    const auto level = [](int i) { return "level" + std::to_string(i); };
    KpbPackage package = KpbMinimalPackage("deep");
    package.areas.push_back(MakeKpbArea(kKpbPage, "page", {Showing("a", level(0)), Showing("b", level(0))}));
    // The last level must hold images and no links. Walking level i costs 2 + 2 times the next: 2
    // for the last, then 6, then 14, about doubling with each level.
    for (int i = 0; i < levels; ++i)
        package.areas.push_back(i + 1 < levels ? MakeKpbArea(kKpbArea, level(i),
                                                             {Showing("a", level(i + 1)), Showing("b", level(i + 1))})
                                               : MakeKpbArea(kKpbArea, level(i), {MakeKpbElement(kKpbImage, "a"),
                                                                                  MakeKpbElement(kKpbImage, "b")}));
    return package;
}

UInt32 ElementCount(const Package* package)
{
    // Stored elements are counted, not walked ones: an area shown from many places counts once.
    // DeepPackage(22) gives 2 for the page and 2 for each of 22 levels, 46 in all.
    UInt32 count = 0;
    for (UInt32 a = 0; a < package->GetAreaCount(); ++a)
        count += package->GetArea(a)->GetElementCount();
    return count;
}

// Nothing loops here, yet a full walk from the page would pass 2^24 - 2, or 16,777,214, elements
// out of 46 stored ones. The budget grows with the stored elements, so such doubling runs past it.
TEST_F(KelstLinkSolverTest, NestingThatWouldWalkPastItsBudgetIsCutAndTheDepthReported)
{
    const LoadOutcome outcome = m_host.Load("ui/deep.kpb", DeepPackage(22), false);
    ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
    ASSERT_NE(outcome.m_package, nullptr);
    EXPECT_FALSE(outcome.m_failed);
    EXPECT_GT(outcome.m_invalid, 0);
    const UInt64 budget = UInt64(ElementCount(outcome.m_package)) * LinkNestingCheck::MAX_WALKED_PER_ELEMENT;
    char cut[128];
    // Counting up from the images, level12 would walk 2,046 elements and level11 4,094. The
    // expected report names level11, so the test holds while the budget for 46 elements lies
    // between those two; a change to MAX_WALKED_PER_ELEMENT may move the area named here.
    std::snprintf(cut, sizeof cut, "link cut: area 0x%08x would walk over %llu elements", KpbId("level11"),
                  static_cast<unsigned long long>(budget));
    EXPECT_TRUE(m_asserts.Has(cut));
    char deep[128];
    // The depth counts the page itself and the 22 levels below it.
    std::snprintf(deep, sizeof deep, "area 0x%08x nests 23 deep: past 8 levels nothing is walked", KpbId("page"));
    EXPECT_TRUE(m_asserts.Has(deep));
    // Checked again, the package has nothing more to cut, and one walk of
    // any of its areas stays within the budget.
    m_asserts.Clear();
    // The check is run directly on the loaded package. Its counters are read only after Run has
    // returned true.
    LinkNestingCheck again(outcome.m_package);
    ASSERT_TRUE(again.Run());
    EXPECT_EQ(again.GetCutLinksCount(), 0);
    // The cuts thin the nesting but do not shorten it: one chain through all levels is still
    // there, so the depth is the same as before.
    EXPECT_EQ(again.GetDeepestNesting(), 23u);
    for (UInt32 a = 0; a < outcome.m_package->GetAreaCount(); ++a)
        EXPECT_LE(again.GetWalkedElements(outcome.m_package->GetArea(a)), budget);
    // The deepest areas keep both their links: only what passes the budget
    // goes.
    EXPECT_EQ(again.GetWalkedElements(outcome.m_package->GetAreaById(Id(KpbId("level19")))), 2u + 2 * (2 + 2 * 2));
    delete outcome.m_package;
}

// A list box draws its item area once a row, and its rows bring nothing to
// the budget: a row of 60 instances of 60 images each would walk 255 x
// 3,660 elements a frame and its item link is cut; 40 rows of one image
// stay; a page of 100 lists of 255 rows of 31 images keeps the lists the
// budget of its 131 elements pays for and cuts the others.
struct ListRowsCase {
    // The name becomes part of the test's name, so it may hold letters, digits and underscores but
    // no spaces. With imagesPerCell at 0 there is no cell area, and cells is then the number of
    // images in a row.
    const char* name;
    int lists;
    int rows;
    int cells;
    int imagesPerCell;
    bool cut;
};

// The base fixture takes no parameter, so the parameter interface is added here, and both the
// shared host and GetParam are at hand.
class KelstListRowsTest : public KelstLinkSolverTest, public ::testing::WithParamInterface<ListRowsCase> {};

TEST_P(KelstListRowsTest, AListIsChargedItsRows)
{
    const ListRowsCase& c = GetParam();
    std::vector<KpbElement> lists;
    for (int i = 0; i < c.lists; ++i) {
        lists.push_back(Showing("list" + std::to_string(i), "row", kKpbListBox));
        // The row count is stored in one byte, so 255 is the largest a case can ask for; a larger
        // number would wrap round.
        lists.back().widget.listByte = std::uint8_t(c.rows);
    }
    std::vector<KpbElement> row;
    std::vector<KpbElement> cell;
    // A row holds either instances of "cell" or plain images. With 60 cells of 60 images one row
    // walks 60 + 3,600 = 3,660 elements.
    for (int i = 0; i < c.cells; ++i)
        row.push_back(c.imagesPerCell > 0 ? Showing("c" + std::to_string(i), "cell")
                                          : MakeKpbElement(kKpbImage, "c" + std::to_string(i)));
    for (int i = 0; i < c.imagesPerCell; ++i)
        cell.push_back(MakeKpbElement(kKpbImage, "i" + std::to_string(i)));
    KpbPackage package = KpbMinimalPackage("list");
    package.areas = {MakeKpbArea(kKpbPage, "page", lists), MakeKpbArea(kKpbArea, "row", row)};
    if (c.imagesPerCell > 0)
        package.areas.push_back(MakeKpbArea(kKpbArea, "cell", cell));
    const LoadOutcome outcome = m_host.Load("ui/list.kpb", package, false);
    ASSERT_NE(outcome.m_package, nullptr);
    Area* page = outcome.m_package->GetAreaById(Id(KpbId("page")));
    int cutLists = 0;
    for (int i = 0; i < c.lists; ++i) {
        ListBox* listBox = static_cast<ListBox*>(page->GetElement(UInt32(i))->GetWidget());
        // This makes sure the byte came through as the row count, since the rest of the test means
        // nothing if the list has other rows than the case says.
        ASSERT_EQ(listBox->GetProperties().m_visibleRows, c.rows);
        cutLists += listBox->GetAreaLink(ListBox::ITEM_LINK).GetArea() == nullptr ? 1 : 0;
    }
    // Stored elements pay for the budget, and rows are not stored. One list with 60 cells and 60
    // images gives 1 + 60 + 60 = 121, and the hundred lists give 100 + 31 = 131.
    const UInt64 budget = UInt64(ElementCount(outcome.m_package)) * LinkNestingCheck::MAX_WALKED_PER_ELEMENT;
    char cut[128];
    std::snprintf(cut, sizeof cut, "link cut: area 0x%08x would walk over %llu elements", KpbId("page"),
                  static_cast<unsigned long long>(budget));
    EXPECT_EQ(m_asserts.Has(cut), c.cut);
    EXPECT_EQ(cutLists > 0, c.cut);
    // With a single list the bound is 2 and can't fail, as the list may be cut or not. With a
    // hundred lists it demands that at least one survives, so cutting them all is not a way to
    // meet the budget.
    EXPECT_LT(cutLists, c.lists == 1 ? 2 : c.lists);
    LinkNestingCheck again(outcome.m_package);
    ASSERT_TRUE(again.Run());
    // Holding the page to the budget after the cuts matters most for the hundred lists, where each
    // surviving list walks at least 255 x 31 = 7,905 elements.
    EXPECT_LE(again.GetWalkedElements(page), budget);
    delete outcome.m_package;
}

INSTANTIATE_TEST_SUITE_P(, KelstListRowsTest,
                         ::testing::Values(ListRowsCase{"SixtyBySixtyRows", 1, 255, 60, 60, true},
                                           ListRowsCase{"OneImageRows", 1, 40, 1, 0, false},
                                           ListRowsCase{"HundredListsOfFullRows", 100, 255, 31, 0, true}),
                         [](const ::testing::TestParamInfo<ListRowsCase>& info) { return std::string(info.param.name); });

// Counts every element drawn, however deep.
class DrawCount : public DrawHandler {
public:
    // The counter belongs to the test, which sets it back to zero between frames. It must outlive
    // each element that holds this handler.
    explicit DrawCount(UInt32* count) : m_count(count) {}
    bool BeforeDraw(Element*) override
    {
        ++*m_count;
        return false;
    }

private:
    UInt32* m_count;
};

// The checks above trust the numbers of LinkNestingCheck itself. Here real drawing is counted
// instead, so a walk that the check charges too little for would show up.
TEST_F(KelstLinkSolverTest, LoopingAndDeepPackagesArePushedUpdatedAndDrawnWithinTheirBudget)
{
    KpbPackage loop = KpbMinimalPackage("loop");
    loop.areas = {MakeKpbArea(kKpbPage, "page", {Showing("toA", "A")}), MakeKpbArea(kKpbArea, "A", {Showing("toB", "B")}),
                  MakeKpbArea(kKpbArea, "B", {Showing("back", "A", kKpbAutonomousAreaInstance)})};
    const std::pair<const char*, KpbPackage> packages[] = {{"ui/loop.kpb", loop}, {"ui/deep.kpb", DeepPackage(22)}};
    // Created once before any page stack and destroyed after the last package is deleted, so both
    // packages run under the same display stack.
    DisplayStack::Create();
    kelst_test::CallLog log;
    // Both recorders write to this log by pointer, so it is declared first and destroyed after
    // them.
    kelst_test::RecordingRender render(&log);
    kelst_test::RecordingMatrixStack matrices(&log);
    for (const auto& [file, written] : packages) {
        SCOPED_TRACE(file);
        const LoadOutcome outcome = m_host.Load(file, written, false);
        ASSERT_NE(outcome.m_package, nullptr);
        Package* package = outcome.m_package;
        UInt32 drawn = 0;
        // One counting handler is shared by all elements of the package, so an element reached
        // several times in a frame is counted each time.
        const RefPtr<DrawHandler> counter(new DrawCount(&drawn));
        for (UInt32 a = 0; a < package->GetAreaCount(); ++a)
            for (UInt32 e = 0; e < package->GetArea(a)->GetElementCount(); ++e)
                package->GetArea(a)->GetElement(e)->AddDrawHandler(counter);
        Page* page = static_cast<Page*>(package->GetAreaById(Id(KpbId("page"))));
        ASSERT_NE(page, nullptr);
        PageStack stack(true, true);
        stack.Push(page, true, 0);
        ASSERT_EQ(stack.GetPageCount(), 1u);
        const UInt64 budget = UInt64(ElementCount(package)) * LinkNestingCheck::MAX_WALKED_PER_ELEMENT;
        for (int frame = 0; frame < 3; ++frame) {
            // The budget is for one frame, so each frame starts from zero; the log is emptied too,
            // as it would otherwise grow with each draw.
            drawn = 0;
            log.clear();
            stack.Update(40);
            stack.Draw();
            // Without a lower bound a page that drew nothing would pass the budget check.
            EXPECT_GT(drawn, 0u);
            EXPECT_LE(drawn, budget);
        }
        // The page belongs to the package, so it leaves the stack before the package is deleted.
        stack.Pop(true, 0);
        delete package;
    }
    DisplayStack::Destroy();
}

// A rich text whose keyframe state (the first, or the one given) shows each
// area named through an area command of its own.
KpbElement RichShowing(const std::string& name, const std::vector<std::string>& areas, size_t keyframe = 0)
{
    KpbElement rich = MakeKpbElement(kKpbRichText, name);
    // The keyframe asked for may not exist yet, so the list is filled up to it. Asking for index 2
    // on an element with one keyframe adds two, with 10 and 20 as their first number, and the
    // earlier ones get no commands.
    while (rich.keyframes.size() <= keyframe)
        rich.keyframes.push_back(KpbKeyframe{std::int32_t(rich.keyframes.size()) * 10, 0, {}, {}});
    for (const std::string& area : areas) {
        KpbTextCommand command;
        command.type = 14;
        command.link = LinkTo(area);
        command.s32Value = 1;
        command.value1 = 1.0f;
        command.value2 = 1.0f;
        rich.keyframes[keyframe].state.commands.push_back(command);
    }
    return rich;
}

// Three hundred area commands of one image each: most are cut for the
// budget, the area's first cut said and the rest counted in one line.
TEST_F(KelstLinkSolverTest, CutsOfOneKindPastTheBoundAreToldInOneLine)
{
    // The package stores two elements, the text and the image, so its budget is small against 300
    // commands that walk an image each.
    KpbPackage package = KpbMinimalPackage("many");
    package.areas = {MakeKpbArea(kKpbPage, "page", {RichShowing("rich", std::vector<std::string>(300, "A"))}),
                     MakeKpbArea(kKpbArea, "A", {MakeKpbElement(kKpbImage, "still")})};
    const LoadOutcome outcome = m_host.Load("ui/many.kpb", package, false);
    ASSERT_NE(outcome.m_package, nullptr);
    size_t said = 0;
    size_t summaries = 0;
    size_t unsaid = 0;
    for (const auto& report : m_asserts.GetReports()) {
        // rfind with position 0 tests whether the text starts with the prefix. The summary line
        // starts with "link cut: " followed by a number, so this longer prefix does not match it.
        if (report.m_expression.rfind("link cut: area ", 0) == 0)
            ++said;
        const size_t more = report.m_expression.find(" more of this package's links");
        if (report.m_expression.rfind("link cut: ", 0) == 0 && more != std::string::npos) {
            ++summaries;
            // The prefix "link cut: " is 10 characters long, so the number runs from index 10 to
            // where the phrase was found: "link cut: 150 more of" would give 150.
            unsaid = std::stoul(report.m_expression.substr(10, more - 10));
        }
    }
    EXPECT_EQ(said, 1u);
    EXPECT_EQ(summaries, 1u);
    EXPECT_GT(unsaid, 100u);
    delete outcome.m_package;
}

// The area commands' links of every state of the element: its current one
// and its keyframes'.
std::vector<const AreaLink*> CommandLinks(const Element* element)
{
    // The widget's current state is a separate object from the keyframes' states, and each has its
    // own commands and links. A cut made in one of them alone would leave the area reachable
    // through another.
    std::vector<const State*> states = {element->GetWidget()->GetCurrentState()};
    for (UInt32 k = 0; k < element->GetKeyframeCount(); ++k)
        states.push_back(element->GetKeyframe(k)->GetState());
    std::vector<const AreaLink*> links;
    for (const State* state : states) {
        // Null states and those of other widget types hold no commands and are passed over, so the
        // function can be called on any element that has a widget.
        if (!state || !state->IsKindOf(StateType::RICHTEXT_STATE))
            continue;
        const RichTextState* rich = static_cast<const RichTextState*>(state);
        for (UInt32 i = 0; i < rich->GetCommandCount(); ++i)
            if (rich->GetCommand(i)->IsKindOf(TextCommandType::AREA_INSTANCE))
                links.push_back(&static_cast<const AreaInstanceTextCommand*>(rich->GetCommand(i))->GetAreaLink());
    }
    return links;
}

struct RichLoopCase {
    const char* name;
    std::vector<KpbArea> areas;
    std::vector<std::string> loop;
    // The rich text whose commands close the loop: none of them may still
    // show an area on it.
    const char* cutArea;
    UInt32 cutElement;
};

// Loops can also run through text commands, alone or mixed with instances. The last case puts the
// command in keyframe 2 alone, so a check that read just the first state would miss the loop.
TEST_F(KelstLinkSolverTest, RichTextAreaCommandsClosingALoopAreCutAndReportedInEveryState)
{
    const RichLoopCase cases[] = {
        {"a text showing its own area",
         {MakeKpbArea(kKpbPage, "page", {Showing("toA", "A")}), MakeKpbArea(kKpbArea, "A", {RichShowing("rich", {"A"})})},
         {"A"},
         "A",
         0},
        {"an instance one way, a text back",
         {MakeKpbArea(kKpbPage, "page", {Showing("toA", "A")}), MakeKpbArea(kKpbArea, "A", {Showing("toB", "B")}),
          MakeKpbArea(kKpbArea, "B", {MakeKpbElement(kKpbImage, "still"), RichShowing("back", {"A"})})},
         {"A", "B"},
         "B",
         1},
        {"a text one way, a page instance back",
         {MakeKpbArea(kKpbPage, "page", {RichShowing("toA", {"A"})}),
          MakeKpbArea(kKpbArea, "A", {Showing("sub", "page", kKpbPageInstance)})},
         {"page", "A"},
         "A",
         0},
        {"only a later keyframe's state",
         {MakeKpbArea(kKpbPage, "page", {Showing("toA", "A")}),
          MakeKpbArea(kKpbArea, "A", {RichShowing("rich", {"A"}, 2)})},
         {"A"},
         "A",
         0},
    };
    for (const RichLoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_asserts.Clear();
        KpbPackage package = KpbMinimalPackage("richloops");
        package.areas = c.areas;
        const LoadOutcome outcome = m_host.Load(std::string("ui/") + c.name + ".kpb", package, false);
        ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
        ASSERT_NE(outcome.m_package, nullptr);
        // One written command may stand in both the current state and a keyframe, so more than one
        // link can be cut for a single loop. The number is left open, unlike in the widget loops.
        EXPECT_GE(outcome.m_invalid, 1);
        EXPECT_TRUE(m_asserts.Has(kelst_test::LinkLoopReport(c.loop)));
        // A cut link that asked for a copy (the page instance's) asks no more:
        // the cut is its only report.
        EXPECT_FALSE(m_asserts.Has("duplicationPackage != 0"));
        EXPECT_FALSE(m_asserts.Has("duplicationArea != 0"));
        const Area* owner = outcome.m_package->GetAreaById(Id(KpbId(c.cutArea)));
        ASSERT_NE(owner, nullptr);
        const Element* element = owner->GetElement(c.cutElement);
        ASSERT_NE(element, nullptr);
        if (element->GetWidget()->IsKindOf(WidgetType::RICHTEXT)) {
            const std::vector<const AreaLink*> links = CommandLinks(element);
            // An empty list would let the loop below pass without checking anything.
            ASSERT_FALSE(links.empty());
            for (const AreaLink* link : links)
                EXPECT_EQ(link->GetArea(), nullptr);
        } else {
            // Here the loop is closed by an instance and not by a text, as in the case where a
            // page instance in A leads back to the page.
            EXPECT_EQ(static_cast<const AreaInstance*>(element->GetWidget())->GetAreaLink().GetArea(), nullptr);
        }
        // Checked again, nothing is left to cut.
        m_asserts.Clear();
        LinkNestingCheck again(outcome.m_package);
        ASSERT_TRUE(again.Run());
        EXPECT_EQ(again.GetCutLinksCount(), 0);
        delete outcome.m_package;
    }
}

// A page whose text shows the first level `fan` times; every level's text
// shows itself and the next level `fan` times each; the last holds an
// image. Walked whole, a frame would draw fan^levels areas.
KpbPackage FanOutPackage(int fan, int levels)
{
    // At least one level is needed: the image at the end goes to the last area added, which with
    // none would be the page.
    const auto level = [](int i) { return "level" + std::to_string(i); };
    KpbPackage package = KpbMinimalPackage("fan");
    package.areas.push_back(
        MakeKpbArea(kKpbPage, "page", {RichShowing("text", std::vector<std::string>(size_t(fan), level(0)))}));
    for (int i = 0; i < levels; ++i) {
        // The links to itself come first, then those to the next level. With a fan of 10 each text
        // has 20 commands, and the last level has its own 10 alone.
        std::vector<std::string> shown(size_t(fan), level(i));
        if (i + 1 < levels)
            shown.insert(shown.end(), size_t(fan), level(i + 1));
        package.areas.push_back(MakeKpbArea(kKpbArea, level(i), {RichShowing("text", shown)}));
    }
    package.areas.back().elements.push_back(MakeKpbElement(kKpbImage, "leaf"));
    return package;
}

// Looping and budget cuts meet here in the same texts. Cutting the loops alone is not enough,
// since the links to the next level still multiply.
TEST_F(KelstLinkSolverTest, TextsFanningOutAreCutToTheBudgetAndDrawnWithinIt)
{
    DisplayStack::Create();
    kelst_test::CallLog log;
    kelst_test::RecordingRender render(&log);
    kelst_test::RecordingMatrixStack matrices(&log);
    // Over 7 levels a fan of 10 would draw 10^7 areas and a fan of 20 would draw 1.28 x 10^9. The
    // stored elements are 9 in both cases, so the budget is the same.
    for (const int fan : {10, 20}) {
        SCOPED_TRACE(fan);
        m_asserts.Clear();
        const LoadOutcome outcome = m_host.Load("ui/fan" + std::to_string(fan) + ".kpb", FanOutPackage(fan, 7), false);
        ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
        ASSERT_NE(outcome.m_package, nullptr);
        Package* package = outcome.m_package;
        // Every level's text showing itself is a loop of its own.
        for (int i = 0; i < 7; ++i)
            EXPECT_TRUE(m_asserts.Has(kelst_test::LinkLoopReport({"level" + std::to_string(i)})));
        const UInt64 budget = UInt64(ElementCount(package)) * LinkNestingCheck::MAX_WALKED_PER_ELEMENT;
        LinkNestingCheck again(package);
        ASSERT_TRUE(again.Run());
        // The first pass must leave nothing for a second one, though the loops and the budget were
        // both dealt with in it.
        EXPECT_EQ(again.GetCutLinksCount(), 0);
        for (UInt32 a = 0; a < package->GetAreaCount(); ++a)
            EXPECT_LE(again.GetWalkedElements(package->GetArea(a)), budget);

        UInt32 drawn = 0;
        const RefPtr<DrawHandler> counter(new DrawCount(&drawn));
        for (UInt32 a = 0; a < package->GetAreaCount(); ++a)
            for (UInt32 e = 0; e < package->GetArea(a)->GetElementCount(); ++e)
                package->GetArea(a)->GetElement(e)->AddDrawHandler(counter);
        // Each turn has its own page stack, while the display stack and the recorders serve both
        // turns.
        PageStack stack(true, true);
        stack.Push(static_cast<Page*>(package->GetAreaById(Id(KpbId("page")))), true, 0);
        ASSERT_EQ(stack.GetPageCount(), 1u);
        for (int frame = 0; frame < 3; ++frame) {
            drawn = 0;
            log.clear();
            stack.Update(40);
            stack.Draw();
            EXPECT_GT(drawn, 0u);
            EXPECT_LE(drawn, budget);
        }
        // As in the other drawing test, the page is taken off the stack while its package still
        // exists.
        stack.Pop(true, 0);
        delete package;
    }
    DisplayStack::Destroy();
}

}  // namespace
