// The counting walk before a load's duplication: every link that asks for a
// copy and has none yet starts a counting duplication, which counts per
// object type what the real run will create, nested copies included.
#include "ExternLibs/kelst/Include/Common/kelst/duplicateareavisitor.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ExternLibs/kelst/Include/Common/kelst/action.h"
#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/areacloningcountprocess.h"
#include "ExternLibs/kelst/Include/Common/kelst/duplicaterecursivevisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/instancecountvisitor.h"
#include "ExternLibs/kelst/support/kelst_packages.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;
using namespace KovaTools;
using kelst_test::MakeKpbArea;
using kelst_test::MakeKpbElement;

KpbAreaLink ToTarget(const std::string& area = "target")
{
    return KpbAreaLink{0, "", KpbId(area), false};
}

KpbElement Instance(const std::string& name, const KpbAreaLink& link)
{
    KpbElement element = MakeKpbElement(kKpbAreaInstance, name);
    element.widget.links[0] = link;
    return element;
}

KpbElement ClonedImage(std::size_t keyframes, std::vector<KpbAction> firstActions = {})
{
    KpbElement image = MakeKpbElement(kKpbImage, "image");
    image.clone = 1;
    image.keyframes.resize(keyframes);
    for (std::size_t i = 0; i < keyframes; ++i)
        image.keyframes[i].frame = std::int32_t(i * 5);
    image.keyframes[0].actions = std::move(firstActions);
    return image;
}

KpbElement ClonedListWithHandler()
{
    KpbElement list = MakeKpbElement(kKpbListBox, "list");
    list.clone = 1;
    KpbHandler handler;
    for (int event : {0, 3, 7})
        handler.events[event] = {KpbAction{4, {}, 0, 0, 1}};
    list.handlers.push_back(handler);
    return list;
}

KpbElement ImageWithAction(const KpbAreaLink& link)
{
    KpbElement image = MakeKpbElement(kKpbImage, "acting");
    image.keyframes[0].actions = {KpbAction{0, link, 3}};
    return image;
}

struct CountCase {
    const char* name;
    std::vector<KpbElement> target;
    // Their links ask for copies once the package is loaded: a load would
    // have made the copies already.
    std::vector<KpbElement> user;
    // Every other counter is 0.
    std::map<Int32, UInt32> counts;
    UInt8 flags = AreaLink::FLAG_DUPLICATE;
    const char* report = nullptr;
};

// The links of the area's instances and of its keyframes' actions.
void SetLinkFlags(Area* area, UInt8 flags)
{
    for (UInt32 i = 0; i < area->GetElementCount(); ++i) {
        Element* element = area->GetElement(i);
        if (element->GetWidget()->IsKindOf(WidgetType::AREA_INSTANCE))
            static_cast<AreaInstance*>(element->GetWidget())->GetAreaLink().SetFlags(flags);
        for (UInt32 k = 0; k < element->GetKeyframeCount(); ++k)
            for (UInt32 a = 0; a < element->GetKeyframe(k)->GetActionCount(); ++a)
                static_cast<ActionArea*>(element->GetKeyframe(k)->GetAction(a))->GetAreaLink().SetFlags(flags);
    }
}

class KelstCloneCountTest : public ::testing::TestWithParam<CountCase> {
protected:
    kelst_test::RecordingAssertManager m_asserts;
    kelst_test::PackageHost m_host;
};

TEST_P(KelstCloneCountTest, CountsWhatTheDuplicationCreates)
{
    const CountCase& param = GetParam();
    KpbPackage menu = KpbMinimalPackage("menu");
    KpbArea loopA = MakeKpbArea(kKpbArea, "loopA", {Instance("toB", ToTarget("loopB"))});
    KpbArea loopB = MakeKpbArea(kKpbArea, "loopB", {Instance("toA", ToTarget("loopA"))});
    loopA.elements[0].clone = 1;
    loopB.elements[0].clone = 1;
    menu.areas = {MakeKpbArea(kKpbArea, "target", param.target), loopA, loopB,
                  MakeKpbArea(kKpbArea, "user", param.user)};
    Package* package = m_host.Load("menu.kpb", menu).m_package;
    ASSERT_NE(package, nullptr);
    ASSERT_EQ(package->GetAreaCount(), 4u);
    // The load cut the loop of "loopA" and "loopB"; links made after a load
    // may close it again, and the counting walk must end all the same.
    for (UInt32 from : {1u, 2u})
        static_cast<AreaInstance*>(package->GetArea(from)->GetElement(0)->GetWidget())
            ->GetAreaLink()
            .SetTarget(package, package->GetArea(3 - from));
    SetLinkFlags(package->GetArea(3), param.flags);
    m_asserts.Clear();

    InstanceCountVisitor countVisitor;
    AreaCloningCountProcess process(&countVisitor);
    DuplicateRecursiveVisitor recursiveVisitor(&process);
    DuplicateAreaVisitor duplicateAreaVisitor(&recursiveVisitor);
    package->Accept(duplicateAreaVisitor);

    for (Int32 i = 0; i < NB_PACKAGE_OBJECT_COUNTS; ++i) {
        const auto expected = param.counts.find(i);
        EXPECT_EQ(countVisitor.GetCount(i), expected == param.counts.end() ? 0u : expected->second) << "counter " << i;
    }
    if (param.report)
        EXPECT_TRUE(m_asserts.Has(param.report));
    else
        EXPECT_TRUE(m_asserts.GetReports().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Kelst, KelstCloneCountTest,
    ::testing::Values(
        CountCase{"NoDuplicateLinks", {ClonedImage(3)}, {Instance("plain", ToTarget())}, {}, 0},
        // Per copy: the area, the element, its image with a state, one
        // keyframe list and three keyframes with their states.
        CountCase{"ImageWithThreeKeyframesForTwoLinks",
                  {ClonedImage(3)},
                  {Instance("first", ToTarget()), Instance("second", ToTarget())},
                  {{0, 2}, {5, 2}, {17, 2}, {15, 8}, {38, 2}, {36, 6}}},
        CountCase{"KeyframeWithTwoActions",
                  {ClonedImage(1, {KpbAction{1, ToTarget()}, KpbAction{4, {}, 0, 0, 2}})},
                  {Instance("first", ToTarget())},
                  {{0, 1}, {5, 1}, {17, 1}, {15, 2}, {38, 1}, {36, 1}, {37, 1}, {31, 1}, {34, 1}}},
        CountCase{"HandlerWithActionsInThreeEvents",
                  {ClonedListWithHandler()},
                  {Instance("first", ToTarget())},
                  {{0, 1}, {6, 1}, {22, 1}, {11, 2}, {38, 1}, {36, 1}, {35, 1}, {37, 3}, {34, 3}}},
        CountCase{"LinkAlreadyLeadingToACopy",
                  {ClonedImage(1)},
                  {Instance("first", ToTarget())},
                  {},
                  AreaLink::FLAG_DUPLICATE | AreaLink::FLAG_POINTS_TO_COPY},
        CountCase{"DuplicateLinkWithoutTarget",
                  {ClonedImage(1)},
                  {Instance("first", KpbAreaLink{0, "", std::nullopt, false})},
                  {}},
        // An action's link asks for a copy like an instance's.
        CountCase{"ActionLink",
                  {ClonedImage(1)},
                  {ImageWithAction(ToTarget())},
                  {{0, 1}, {5, 1}, {17, 1}, {15, 2}, {38, 1}, {36, 1}}},
        // Cloned instances leading to each other: each area of the loop is
        // counted once and the way back is reported.
        CountCase{"LoopOfDuplicateLinks",
                  {},
                  {Instance("first", ToTarget("loopB"))},
                  {{0, 2}, {5, 2}, {25, 2}, {11, 4}, {38, 2}, {36, 2}},
                  AreaLink::FLAG_DUPLICATE,
                  "false"}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

}  // namespace
