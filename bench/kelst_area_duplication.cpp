// Duplicating a menu area of 50 cloned elements (an image with 3 keyframes
// each) for 100 links, the copies' objects taken from pools grown by the
// counting walk beforehand, against the same duplication with the pools
// off (every object from the heap). Both runs remove their copies again.
// "engine" is the pooled run, "plain" the heap, so the ratio is how many
// times faster the reservation makes the duplication.
#include "bench/side_by_side.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/areacloningcountprocess.h"
#include "ExternLibs/kelst/Include/Common/kelst/duplicateareavisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/duplicaterecursivevisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/element.h"
#include "ExternLibs/kelst/Include/Common/kelst/instancecountvisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "tools/lib/kelst_package_host.h"
#include "tools/lib/kelst_package_writer.h"

namespace {

using namespace KovaTools;

// A broken invariant would make the figures meaningless: it is printed.
class PrintingAssertManager : public kelst::AssertManager {
public:
    kelst::Int32 Assert(const char* expression, const char* file, kelst::Int32 line) override
    {
        std::fprintf(stderr, "%s:%d: %s\n", file, int(line), expression);
        ++m_reports;
        return 0;
    }
    int m_reports = 0;
};

constexpr int kElements = 50;
constexpr int kLinks = 100;

KpbPackage Description()
{
    KpbArea row;
    row.id = KpbId("row");
    for (int i = 0; i < kElements; ++i) {
        KpbElement image;
        image.type = kKpbImage;
        image.id = KpbId("image" + std::to_string(i));
        image.clone = 1;
        image.keyframes.resize(3);
        for (int k = 0; k < 3; ++k)
            image.keyframes[k].frame = k * 10;
        row.elements.push_back(image);
    }
    KpbArea user;
    user.id = KpbId("user");
    for (int i = 0; i < kLinks; ++i) {
        KpbElement instance;
        instance.type = kKpbAreaInstance;
        instance.id = KpbId("instance" + std::to_string(i));
        instance.keyframes.resize(1);
        // Asked for a copy only in the runs, so that the load makes none.
        instance.widget.links[0] = KpbAreaLink{0, "", KpbId("row"), false};
        user.elements.push_back(instance);
    }
    KpbPackage package = KpbMinimalPackage("bench");
    package.areas = {row, user};
    return package;
}

// The links of the user area lead to the row again (the last run moved them
// to copies it then removed), ask for copies and are registered.
void RegisterLinks(kelst::Package* package)
{
    kelst::Area* row = package->GetAreaById(kelst::Id(KpbId("row")));
    kelst::Area* user = package->GetAreaById(kelst::Id(KpbId("user")));
    for (kelst::UInt32 i = 0; i < user->GetElementCount(); ++i) {
        kelst::AreaLink& link = static_cast<kelst::AreaInstance*>(user->GetElement(i)->GetWidget())->GetAreaLink();
        link.SetTarget(package, row);
        link.SetFlags(kelst::AreaLink::FLAG_DUPLICATE);
        kelst::DuplicateAreaManager::Get()->RegisterAreaLink(&link);
    }
}

void Duplicate(kelst::Package* package)
{
    kelst::DuplicateAreaManager::Get()->DuplicateAreas(package, false);
    kelst::DuplicateAreaManager::Get()->RemoveDuplicates(package);
}

// The pools of every class the copies of images take, grown by the count.
void ReservePools(kelst::Package* package)
{
    kelst::InstanceCountVisitor counts;
    kelst::AreaCloningCountProcess process(&counts);
    kelst::DuplicateRecursiveVisitor recursive(&process);
    kelst::DuplicateAreaVisitor walk(&recursive);
    package->Accept(walk);
    kelst::Area::GetPool().Reserve(counts.GetCount(0));
    kelst::Element::GetPool().Reserve(counts.GetCount(5));
    kelst::ImageState::GetPool().Reserve(counts.GetCount(15));
    kelst::Image::GetPool().Reserve(counts.GetCount(17));
    kelst::Keyframe::GetPool().Reserve(counts.GetCount(kelst::InstanceCountVisitor::KEYFRAME_COUNT));
    kelst::KeyframeList::GetPool().Reserve(counts.GetCount(kelst::InstanceCountVisitor::KEYFRAME_LIST_COUNT));
}

template <class Class>
void ClosePool()
{
    Class::GetPool().SetEnabled(false);
    Class::GetPool().ReleaseUnusedChunks();
}

void BM_KelstAreaDuplicationSideBySide(benchmark::State& state)
{
    PrintingAssertManager asserts;
    kelst::SetAssertManager(&asserts);
    KelstPackageHost host;
    host.m_files.m_files["menus/bench.kpb"] = MakeKelstPackage(Description());
    std::unique_ptr<kelst::Package> package(host.Load("menus/bench.kpb"));
    if (!package) {
        state.SkipWithError("the package did not load");
        return;
    }
    kova_bench::RunSideBySide(
        state,
        [&] {
            RegisterLinks(package.get());
            ReservePools(package.get());
            Duplicate(package.get());
            ClosePool<kelst::Area>();
            ClosePool<kelst::Element>();
            ClosePool<kelst::ImageState>();
            ClosePool<kelst::Image>();
            ClosePool<kelst::Keyframe>();
            ClosePool<kelst::KeyframeList>();
        },
        [&] {
            RegisterLinks(package.get());
            Duplicate(package.get());
        },
        1.0 / 60.0);
    if (asserts.m_reports > 0)
        state.SkipWithError("the library reported broken invariants");
    package.reset();
    kelst::SetAssertManager(nullptr);
}
BENCHMARK(BM_KelstAreaDuplicationSideBySide)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
