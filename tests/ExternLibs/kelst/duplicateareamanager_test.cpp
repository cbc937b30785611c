// Private copies of the areas behind duplicate-flagged links: made right
// after a load in the package that owns the original, named after it,
// sharing the elements without clone flag, copied again for nested links,
// and removed when the package whose load made them goes.
#include "ExternLibs/kelst/Include/Common/kelst/duplicateareamanager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/arealink.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/Include/Common/kelst/pagestack.h"
#include "ExternLibs/kelst/support/kelst_packages.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;
using namespace KovaTools;
using kelst_test::LoadOutcome;
using kelst_test::MakeKpbArea;
using kelst_test::MakeKpbElement;

constexpr std::uint32_t kSeven = 7;

KpbAreaLink Link(std::uint32_t area, bool duplicate, const std::string& package = "base.kpb")
{
    return KpbAreaLink{0, package, area, duplicate};
}

KpbElement Instance(const std::string& name, const KpbAreaLink& link, std::uint8_t clone = 0)
{
    KpbElement element = MakeKpbElement(kKpbAreaInstance, name);
    element.widget.links[0] = link;
    element.clone = clone;
    return element;
}

KpbElement Image(const std::string& name, std::uint8_t clone)
{
    KpbElement element = MakeKpbElement(kKpbImage, name);
    element.clone = clone;
    return element;
}

// Two list boxes that are each other's neighbours and an image, none with
// the clone flag.
KpbArea FocusPage()
{
    KpbElement up = MakeKpbElement(kKpbListBox, "up");
    up.neighbours[1] = KpbId("down");
    KpbElement down = MakeKpbElement(kKpbListBox, "down");
    down.neighbours[0] = KpbId("up");
    return MakeKpbArea(kKpbPage, "page", {up, down, Image("still", 0)});
}

// The originals: area 7 (one cloned, one shared element), an area without
// cloned elements, a page of focusables, an area whose cloned instances
// lead to further areas with and without the duplicate flag. The base's own
// load already copies "inner" for the instance that asks for it.
KpbPackage Base()
{
    KpbArea seven = MakeKpbArea(kKpbArea, "seven", {Image("cloned", 1), Image("shared", 0)});
    seven.id = kSeven;
    KpbArea outer = MakeKpbArea(kKpbArea, "outer",
                                {Instance("nested", Link(KpbId("inner"), true, ""), 1),
                                 Instance("left", Link(KpbId("common"), false, ""), 1),
                                 Instance("right", Link(KpbId("common"), false, ""), 1)});
    KpbPackage package = KpbMinimalPackage("base");
    package.areas = {seven,
                     MakeKpbArea(kKpbArea, "plain", {Image("one", 0), Image("two", 0)}),
                     FocusPage(),
                     outer,
                     MakeKpbArea(kKpbArea, "inner", {Image("deep", 1)}),
                     MakeKpbArea(kKpbArea, "common", {Image("leaf", 1)})};
    return package;
}

std::string CopyName(std::uint32_t id, const char* suffix = "_copy")
{
    return std::to_string(id) + suffix;
}

class KelstDuplicateAreaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_base = m_host.Load("base.kpb", Base()).m_package;
        ASSERT_NE(m_base, nullptr);
        m_baseAreas = m_base->GetAreaCount();
        m_asserts.Clear();
    }

    // A package "user.kpb" of one area holding the elements.
    Package* LoadUser(std::vector<KpbElement> elements)
    {
        KpbPackage user = KpbMinimalPackage("user");
        user.areas = {MakeKpbArea(kKpbArea, "user", std::move(elements))};
        const LoadOutcome outcome = m_host.Load("user.kpb", user);
        EXPECT_EQ(outcome.m_result, PACKAGE_LOADED);
        EXPECT_EQ(outcome.m_unresolved, 0);
        m_user = outcome.m_package;
        return m_user;
    }
    AreaLink& LinkOf(UInt32 element) const
    {
        Area* area = m_user->GetArea(0);
        return static_cast<AreaInstance*>(area->GetElement(element)->GetWidget())->GetAreaLink();
    }
    Area* BaseArea(const std::string& name) const { return m_base->GetAreaById(Id(KpbId(name))); }
    Area* BaseAreaNamed(const std::string& name) const { return m_base->GetAreaById(Id::Hash(name.c_str())); }

    kelst_test::RecordingAssertManager m_asserts;
    kelst_test::PackageHost m_host;
    Package* m_base = nullptr;
    Package* m_user = nullptr;
    UInt32 m_baseAreas = 0;
};

TEST_F(KelstDuplicateAreaTest, EachDuplicateLinkGetsItsOwnUniquelyNamedCopyAndTheOriginalStays)
{
    LoadUser({Instance("first", Link(kSeven, true)), Instance("second", Link(kSeven, true))});
    Area* original = m_base->GetAreaById(Id(kSeven));
    Area* copy = BaseAreaNamed(CopyName(kSeven));
    Area* copy1 = BaseAreaNamed(CopyName(kSeven, "_copy1"));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy1, nullptr);
    EXPECT_EQ(LinkOf(0).GetArea(), copy);
    EXPECT_EQ(LinkOf(1).GetArea(), copy1);
    EXPECT_EQ(LinkOf(0).GetPackage(), m_base);
    EXPECT_EQ(m_base->GetAreaCount(), m_baseAreas + 2);

    ASSERT_EQ(original->GetElementCount(), 2u);
    for (const Area* made : {copy, copy1}) {
        ASSERT_EQ(made->GetElementCount(), 2u);
        EXPECT_NE(made->GetElement(0), original->GetElement(0));
        EXPECT_EQ(made->GetElement(0)->GetId(), original->GetElement(0)->GetId());
        EXPECT_EQ(made->GetElement(1), original->GetElement(1));
    }
    EXPECT_NE(copy->GetElement(0), copy1->GetElement(0));
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

TEST_F(KelstDuplicateAreaTest, ACopyWithoutClonedElementsSharesThemAllAndLeavesThemWhenRemoved)
{
    LoadUser({Instance("first", Link(KpbId("plain"), true))});
    Area* original = BaseArea("plain");
    Area* copy = LinkOf(0).GetArea();
    ASSERT_NE(copy, original);
    ASSERT_EQ(copy->GetElementCount(), 2u);
    EXPECT_EQ(copy->GetElement(0), original->GetElement(0));
    EXPECT_EQ(copy->GetElement(1), original->GetElement(1));

    Element* one = original->GetElement(0);
    m_host.Unload(m_user);
    EXPECT_EQ(m_base->GetAreaCount(), m_baseAreas);
    ASSERT_EQ(original->GetElementCount(), 2u);
    EXPECT_EQ(original->GetElement(0), one);
}

TEST_F(KelstDuplicateAreaTest, NestedLinksGetCopiesAndMovedLinksKeepTheirMark)
{
    const Area* outer = BaseArea("outer");
    const AreaLink& originalLink = static_cast<AreaInstance*>(outer->GetElement(0)->GetWidget())->GetAreaLink();
    const Area* baseCopy = originalLink.GetArea();
    EXPECT_EQ(baseCopy, BaseAreaNamed(CopyName(KpbId("inner"))));
    LoadUser({Instance("first", Link(KpbId("outer"), true))});
    Area* copy = LinkOf(0).GetArea();
    ASSERT_NE(copy, BaseArea("outer"));
    // Registered links lose the mark when the run ends.
    EXPECT_EQ(LinkOf(0).GetFlags(), AreaLink::FLAG_DUPLICATE);

    auto linkIn = [&](UInt32 element) -> const AreaLink& {
        return static_cast<AreaInstance*>(copy->GetElement(element)->GetWidget())->GetAreaLink();
    };
    const Area* nested = linkIn(0).GetArea();
    // A copy of what the link led to: the copy the base's load made.
    EXPECT_EQ(nested, BaseAreaNamed(CopyName(baseCopy->GetId().GetValue())));
    EXPECT_NE(nested, nullptr);
    EXPECT_EQ(linkIn(0).GetFlags(), AreaLink::FLAG_DUPLICATE | AreaLink::FLAG_POINTS_TO_COPY);
    // One copy for both links that lead to one area without the flag.
    const Area* common = linkIn(1).GetArea();
    EXPECT_EQ(common, BaseAreaNamed(CopyName(KpbId("common"))));
    EXPECT_EQ(linkIn(2).GetArea(), common);
    EXPECT_EQ(linkIn(2).GetFlags(), AreaLink::FLAG_POINTS_TO_COPY);
    EXPECT_EQ(BaseAreaNamed(CopyName(KpbId("common"), "_copy1")), nullptr);
    // The original's link is untouched.
    EXPECT_EQ(originalLink.GetArea(), baseCopy);

    m_host.Unload(m_user);
    EXPECT_EQ(m_base->GetAreaCount(), m_baseAreas);
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

TEST_F(KelstDuplicateAreaTest, ACloneFocusablesLinkClonesEveryFocusableAndMarksTheOriginals)
{
    Area* page = BaseArea("page");
    const DuplicatedAreaList* record = DuplicateAreaManager::Get()->GetRecord(m_base);
    const UInt32 recorded = record ? record->size() : 0;
    AreaLink link;
    link.SetTarget(m_base, page);
    link.SetFlags(AreaLink::FLAG_DUPLICATE | AreaLink::FLAG_CLONE_FOCUSABLES);
    DuplicateAreaManager::Get()->RegisterAreaLink(&link);
    DuplicateAreaManager::Get()->DuplicateAreas(m_base, true);

    Area* copy = link.GetArea();
    ASSERT_NE(copy, page);
    ASSERT_EQ(copy->GetElementCount(), 3u);
    for (UInt32 i = 0; i < 2; ++i) {
        EXPECT_NE(copy->GetElement(i), page->GetElement(i));
        EXPECT_TRUE(page->GetElement(i)->IsCopiedWithInstance());
    }
    EXPECT_EQ(copy->GetElement(2), page->GetElement(2));
    EXPECT_FALSE(page->GetElement(2)->IsCopiedWithInstance());
    const Focusable* up = static_cast<const Focusable*>(copy->GetElement(0));
    EXPECT_EQ(up->GetNeighbour(Focusable::DOWN), copy->GetElement(1));
    // Made without record: it lives on in its package.
    EXPECT_EQ(DuplicateAreaManager::Get()->GetRecord(m_base), record);
    EXPECT_EQ(record ? record->size() : 0, recorded);
    EXPECT_EQ(copy->GetConfig(), m_base);
    DuplicateAreaManager::Get()->RemoveDuplicate(m_base, copy);
}

// The first copy shares the focusables; the second marks them for cloning
// on the original; removing the first must leave them to the original.
TEST_F(KelstDuplicateAreaTest, ACopyThatSharedElementsLaterMarkedForCloningLeavesThemWhenRemoved)
{
    Area* page = BaseArea("page");
    AreaLink plain;
    AreaLink cloning;
    for (AreaLink* link : {&plain, &cloning})
        link->SetTarget(m_base, page);
    plain.SetFlags(AreaLink::FLAG_DUPLICATE);
    cloning.SetFlags(AreaLink::FLAG_DUPLICATE | AreaLink::FLAG_CLONE_FOCUSABLES);
    DuplicateAreaManager::Get()->RegisterAreaLink(&plain);
    DuplicateAreaManager::Get()->RegisterAreaLink(&cloning);
    DuplicateAreaManager::Get()->DuplicateAreas(m_base, true);
    Area* shared = plain.GetArea();
    ASSERT_EQ(shared->GetElement(0), page->GetElement(0));
    ASSERT_TRUE(page->GetElement(0)->IsCopiedWithInstance());

    Element* up = page->GetElement(0);
    DuplicateAreaManager::Get()->RemoveDuplicate(m_base, shared);
    DuplicateAreaManager::Get()->RemoveDuplicate(m_base, cloning.GetArea());
    ASSERT_EQ(page->GetElementCount(), 3u);
    EXPECT_EQ(page->GetElement(0), up);
    EXPECT_EQ(up->GetId(), Id(KpbId("up")));
}

TEST_F(KelstDuplicateAreaTest, ALoopOfDuplicateLinksIsReportedAndEnds)
{
    KpbPackage loop = KpbMinimalPackage("loop");
    loop.areas = {MakeKpbArea(kKpbArea, "loopA", {Instance("toB", Link(KpbId("loopB"), true, ""), 1)}),
                  MakeKpbArea(kKpbArea, "loopB", {Instance("toA", Link(KpbId("loopA"), true, ""), 1)})};
    const LoadOutcome outcome = m_host.Load("loop.kpb", loop);
    ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
    // The link back to "loopA" closes the loop: cut before any copy is made.
    EXPECT_TRUE(m_asserts.Has(kelst_test::LinkLoopReport({"loopA", "loopB"})));
    const Area* loopA = outcome.m_package->GetAreaById(Id(KpbId("loopA")));
    const Area* loopB = outcome.m_package->GetAreaById(Id(KpbId("loopB")));
    const Area* toB = static_cast<AreaInstance*>(loopA->GetElement(0)->GetWidget())->GetAreaLink().GetArea();
    ASSERT_NE(toB, nullptr);
    EXPECT_NE(toB, loopB);
    // The copy of "loopB" leads nowhere, as its original does now.
    EXPECT_EQ(static_cast<AreaInstance*>(toB->GetElement(0)->GetWidget())->GetAreaLink().GetArea(), nullptr);
    EXPECT_EQ(static_cast<AreaInstance*>(loopB->GetElement(0)->GetWidget())->GetAreaLink().GetArea(), nullptr);
}

TEST_F(KelstDuplicateAreaTest, ALinkDestroyedWhileRegisteredLeavesTheManager)
{
    Area* seven = m_base->GetAreaById(Id(kSeven));
    AreaLink kept;
    kept.SetTarget(m_base, seven);
    kept.SetFlags(AreaLink::FLAG_DUPLICATE);
    {
        AreaLink gone;
        gone.SetTarget(m_base, seven);
        gone.SetFlags(AreaLink::FLAG_DUPLICATE);
        DuplicateAreaManager::Get()->RegisterAreaLink(&gone);
        DuplicateAreaManager::Get()->RegisterAreaLink(&kept);
        DuplicateAreaManager::Get()->RegisterAreaLink(&gone);
    }
    ASSERT_EQ(DuplicateAreaManager::Get()->GetAreaLinkCount(), 1u);
    EXPECT_EQ(DuplicateAreaManager::Get()->GetAreaLink(0), &kept);
    DuplicateAreaManager::Get()->DuplicateAreas(m_base, true);
    EXPECT_NE(kept.GetArea(), seven);
    DuplicateAreaManager::Get()->RemoveDuplicate(m_base, kept.GetArea());
}

// Links a load registers and then destroys (a static element's keyframe is
// read into a temporary one) or never gets to copy (a damaged body) leave
// nothing behind for the copies or the next load.
TEST_F(KelstDuplicateAreaTest, ALoadLeavesNoLinkRegisteredThatItsObjectsNoLongerHold)
{
    KpbElement still = MakeKpbElement(kKpbImage, "still");
    still.isStatic = 1;
    still.keyframes[0].actions = {KpbAction{3, Link(kSeven, true), 0, 1, 0}};
    KpbPackage statics = KpbMinimalPackage("statics");
    statics.areas = {MakeKpbArea(kKpbArea, "holder", {still, Instance("copy", Link(kSeven, true))})};
    KpbPackage damaged = statics;
    damaged.name = "damaged";
    damaged.areas[0].elements[0].isStatic = 0;
    Bytes cut = MakeKelstPackage(damaged);
    cut.resize(cut.size() - 12);
    struct Case {
        const char* m_what;
        Bytes m_bytes;
        bool m_failed;
    };
    const Case cases[] = {{"a static element's action", MakeKelstPackage(statics), false}, {"a damaged body", cut, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_what);
        const LoadOutcome outcome = m_host.Load(std::string(c.m_what) + ".kpb", c.m_bytes, false);
        ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
        EXPECT_EQ(outcome.m_failed, c.m_failed);
        EXPECT_EQ(DuplicateAreaManager::Get()->GetAreaLinkCount(), 0u);
        if (!c.m_failed) {
            // The instance's link still got its copy.
            const Area* holder = outcome.m_package->GetAreaById(Id(KpbId("holder")));
            const Area* copy = static_cast<AreaInstance*>(holder->GetElement(1)->GetWidget())->GetAreaLink().GetArea();
            EXPECT_NE(copy, nullptr);
            EXPECT_NE(copy, m_base->GetAreaById(Id(kSeven)));
            DuplicateAreaManager::Get()->RemoveDuplicates(outcome.m_package);
        }
        delete outcome.m_package;
    }
}

TEST_F(KelstDuplicateAreaTest, ARegisteredLinkWithoutTargetIsReportedAndSkipped)
{
    AreaLink empty;
    DuplicateAreaManager::Get()->RegisterAreaLink(&empty);
    DuplicateAreaManager::Get()->DuplicateAreas(m_base, false);
    EXPECT_TRUE(m_asserts.Has("duplicationPackage != 0"));
    EXPECT_TRUE(m_asserts.Has("duplicationArea != 0"));
    EXPECT_EQ(m_base->GetAreaCount(), m_baseAreas);
    EXPECT_EQ(DuplicateAreaManager::Get()->GetAreaLinkCount(), 0u);
    ASSERT_NE(DuplicateAreaManager::Get()->GetRecord(m_base), nullptr);
    EXPECT_EQ(DuplicateAreaManager::Get()->GetRecord(m_base)->size(), 0u);
}


// A manager no engine gave a bank to: the copy of a page its load made
// leaves the stack it was pushed on when that load's package goes, said in
// one line, and the stack draws and updates what stays.
TEST_F(KelstDuplicateAreaTest, ACopysPageLeavesItsStackWhenRemovedWithoutABank)
{
    KpbElement shown = MakeKpbElement(kKpbPageInstance, "shown");
    shown.widget.links[0] = Link(KpbId("page"), true);
    LoadUser({shown});
    Page* copy = static_cast<Page*>(LinkOf(0).GetArea());
    ASSERT_NE(copy, BaseArea("page"));
    ASSERT_EQ(copy->GetType(), AreaType::PAGE);
    PageStack stack(true, true);
    stack.Push(static_cast<Page*>(BaseArea("page")), true, 0);
    stack.Push(copy, false, 0);
    ASSERT_EQ(stack.GetPageCount(), 2u);
    char said[96];
    std::snprintf(said, sizeof said, "page 0x%08x left its page stack: its area went", copy->GetId().GetValue());
    m_host.Unload(m_user);
    EXPECT_EQ(m_base->GetAreaCount(), m_baseAreas);
    ASSERT_EQ(stack.GetPageCount(), 1u);
    EXPECT_EQ(stack.GetEntry(0).m_page, BaseArea("page"));
    EXPECT_TRUE(m_asserts.Has(said));
    kelst_test::CallLog log;
    kelst_test::RecordingRender render(&log);
    kelst_test::RecordingMatrixStack matrices(&log);
    stack.Update(40);
    stack.Draw();
    stack.Pop(true, INT8_MAX);
}

}  // namespace
