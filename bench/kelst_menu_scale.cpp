// Menus at the sizes a file or a script may reach: a list whose item area is
// copied for every row, filled with 8,000 items and cleared again (each copy
// named "<row>_copy<n>"), two adds to a list cleared while another list of
// the same item area holds 32,000 copies, a list of as many copies as a list
// holds cleared at once, and a page of 20,001 buttons, each naming its
// neighbours, loaded and deleted. Each is timed whole, once per iteration.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/element.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"
#include "tools/lib/kelst_package_host.h"
#include "tools/lib/kelst_package_writer.h"

namespace {

using namespace KovaTools;

// Broken invariants make a figure meaningless; each counts against the run.
class CountingAssertManager : public kelst::AssertManager {
public:
    kelst::Int32 Assert(const char* expression, const char* file, kelst::Int32 line) override
    {
        if (m_reports++ < 4)
            std::fprintf(stderr, "%s:%d: %s\n", file, int(line), expression);
        return 0;
    }
    int m_reports = 0;
};

KpbElement ScaleElement(std::int32_t type, const std::string& name)
{
    KpbElement element;
    element.type = type;
    element.id = KpbId(name);
    element.keyframes.resize(1);
    return element;
}

// The item area every list copies: a button holding one image.
KpbArea ItemRow()
{
    KpbArea row;
    row.type = kKpbButton;
    row.id = KpbId("row");
    row.elements = {ScaleElement(kKpbImage, "cell")};
    return row;
}

// A list whose items are copies of the item area.
KpbElement ListOfRows(const char* szName)
{
    KpbElement list = ScaleElement(kKpbListBox, szName);
    list.widget.links[0] = KpbAreaLink{0, "", KpbId("row"), false};
    return list;
}

// Loads a package of the item area and a page holding the lists given (the
// page's elements in that order); null when it does not load.
kelst::Package* LoadPageOfLists(KelstPackageHost& host, std::vector<KpbElement> lists)
{
    KpbArea page;
    page.type = kKpbPage;
    page.id = KpbId("page");
    page.elements = std::move(lists);
    KpbPackage description = KpbMinimalPackage("lists");
    description.areas = {ItemRow(), page};
    host.m_files.m_files["menus/lists.kpb"] = MakeKelstPackage(description);
    return host.Load("menus/lists.kpb");
}

// The page's list, asking for a copy of its item area per item; asked for
// after the load, which would otherwise make a copy of its own.
kelst::ListBox* ListCopyingItsItemArea(kelst::Package& package)
{
    auto* listBox =
        static_cast<kelst::ListBox*>(package.GetAreaById(kelst::Id(KpbId("page")))->GetElement(0)->GetWidget());
    listBox->GetAreaLink(kelst::ListBox::ITEM_LINK).SetFlags(kelst::AreaLink::FLAG_DUPLICATE);
    return listBox;
}

void BM_ListItemsEachWithACopy(benchmark::State& state)
{
    CountingAssertManager asserts;
    kelst::SetAssertManager(&asserts);
    KelstPackageHost host;
    std::unique_ptr<kelst::Package> package(LoadPageOfLists(host, {ListOfRows("list")}));
    if (!package) {
        state.SkipWithError("the package did not load");
        return;
    }
    kelst::ListBox* listBox = ListCopyingItsItemArea(*package);
    const auto items = kelst::Int32(state.range(0));
    for (auto _ : state) {
        for (kelst::Int32 i = 0; i < items; ++i)
            if (listBox->AddItem(u"row", kelst::UInt32(i)) != i) {
                state.SkipWithError("an item was refused");
                break;
            }
        listBox->Clear();
    }
    if (asserts.m_reports > 0)
        state.SkipWithError("the library reported broken invariants");
    package.reset();
    kelst::SetAssertManager(nullptr);
}
BENCHMARK(BM_ListItemsEachWithACopy)->Arg(8000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Two lists copy the same item area: the small one's copy came first, the
// big one then holds as many copies as the argument. The small list is
// cleared and given one item again: that add is what is timed (its copy's
// name is the number the clear gave back, then the next after the big
// list's).
void BM_ListAddAfterAnotherListsClear(benchmark::State& state)
{
    CountingAssertManager asserts;
    kelst::SetAssertManager(&asserts);
    KelstPackageHost host;
    std::unique_ptr<kelst::Package> package(LoadPageOfLists(host, {ListOfRows("small"), ListOfRows("big")}));
    if (!package) {
        state.SkipWithError("the package did not load");
        return;
    }
    kelst::Area* lists = package->GetAreaById(kelst::Id(KpbId("page")));
    auto* smallList = static_cast<kelst::ListBox*>(lists->GetElement(0)->GetWidget());
    auto* bigList = static_cast<kelst::ListBox*>(lists->GetElement(1)->GetWidget());
    for (kelst::ListBox* list : {smallList, bigList})
        list->GetAreaLink(kelst::ListBox::ITEM_LINK).SetFlags(kelst::AreaLink::FLAG_DUPLICATE);
    const auto items = kelst::Int32(state.range(0));
    bool refused = smallList->AddItem(u"row", 0) != 0;
    for (kelst::Int32 i = 0; i < items && !refused; ++i)
        refused = bigList->AddItem(u"row", kelst::UInt32(i)) != i;
    for (auto _ : state) {
        state.PauseTiming();
        smallList->Clear();
        state.ResumeTiming();
        refused = refused || smallList->AddItem(u"row", 0) != 0 || smallList->AddItem(u"row", 1) != 1;
    }
    if (refused)
        state.SkipWithError("an item was refused");
    if (asserts.m_reports > 0)
        state.SkipWithError("the library reported broken invariants");
    package.reset();
    kelst::SetAssertManager(nullptr);
}
BENCHMARK(BM_ListAddAfterAnotherListsClear)->Arg(32000)->Unit(benchmark::kMillisecond)->Iterations(5);

// A list holding one copy of the item area per item, filled and cleared
// again and again; only the fill or only the clear is timed. The fill
// attaches each copy to the package under a name no area of it holds yet;
// the clear hands the copies' elements back, takes the copies out of the
// package, tells every holder and gives the names back.
enum class CopiesTimed { Fill, Clear };
void ListOfCopies(benchmark::State& state, CopiesTimed timed)
{
    CountingAssertManager asserts;
    kelst::SetAssertManager(&asserts);
    KelstPackageHost host;
    std::unique_ptr<kelst::Package> package(LoadPageOfLists(host, {ListOfRows("list")}));
    if (!package) {
        state.SkipWithError("the package did not load");
        return;
    }
    kelst::ListBox* listBox = ListCopyingItsItemArea(*package);
    const auto items = kelst::Int32(state.range(0));
    bool refused = false;
    for (auto _ : state) {
        if (timed == CopiesTimed::Clear)
            state.PauseTiming();
        for (kelst::Int32 i = 0; i < items && !refused; ++i)
            refused = listBox->AddItem(u"row", kelst::UInt32(i)) != i;
        if (timed == CopiesTimed::Clear)
            state.ResumeTiming();
        else
            state.PauseTiming();
        listBox->Clear();
        if (timed == CopiesTimed::Fill)
            state.ResumeTiming();
    }
    if (refused)
        state.SkipWithError("an item was refused");
    else if (package->GetAreaCount() != 2)
        state.SkipWithError("a copy outlived the clear");
    if (asserts.m_reports > 0)
        state.SkipWithError("the library reported broken invariants");
    package.reset();
    kelst::SetAssertManager(nullptr);
}
void BM_ClearListOfCopies(benchmark::State& state) { ListOfCopies(state, CopiesTimed::Clear); }
void BM_FillListOfCopies(benchmark::State& state) { ListOfCopies(state, CopiesTimed::Fill); }
BENCHMARK(BM_ClearListOfCopies)->Arg(1000)->Arg(8000)->Arg(32767)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FillListOfCopies)->Arg(1000)->Arg(8000)->Arg(32767)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PageOfButtonsWithNeighbours(benchmark::State& state)
{
    CountingAssertManager asserts;
    kelst::SetAssertManager(&asserts);
    KelstPackageHost host;
    const auto buttons = int(state.range(0));
    KpbArea page;
    page.type = kKpbPage;
    page.id = KpbId("page");
    for (int i = 0; i < buttons; ++i) {
        KpbElement button = ScaleElement(kKpbButtonInstance, "button" + std::to_string(i));
        if (i > 0)
            button.neighbours[0] = KpbId("button" + std::to_string(i - 1));
        if (i + 1 < buttons)
            button.neighbours[1] = KpbId("button" + std::to_string(i + 1));
        page.elements.push_back(button);
    }
    KpbPackage description = KpbMinimalPackage("buttons");
    description.areas = {page};
    host.m_files.m_files["menus/buttons.kpb"] = MakeKelstPackage(description);
    for (auto _ : state) {
        std::unique_ptr<kelst::Package> package(host.Load("menus/buttons.kpb"));
        if (!package) {
            state.SkipWithError("the package did not load");
            break;
        }
    }
    if (asserts.m_reports > 0)
        state.SkipWithError("the library reported broken invariants");
    kelst::SetAssertManager(nullptr);
}
BENCHMARK(BM_PageOfButtonsWithNeighbours)->Arg(20001)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
