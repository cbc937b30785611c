// The library engine: the host's road to load and unload packages, with its
// result codes, its bank, its page stack and the library singletons it
// makes and destroys.
#include "ExternLibs/kelst/Include/Common/kelst/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/arealink.h"
#include "ExternLibs/kelst/Include/Common/kelst/binaryloadvisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"
#include "ExternLibs/kelst/Include/Common/kelst/duplicateareamanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/font.h"
#include "ExternLibs/kelst/Include/Common/kelst/handler.h"
#include "ExternLibs/kelst/Include/Common/kelst/fontserver.h"
#include "ExternLibs/kelst/Include/Common/kelst/materialmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"
#include "ExternLibs/kelst/Include/Common/kelst/textcommand.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/Include/Common/kelst/pagestack.h"
#include "ExternLibs/kelst/Include/Common/kelst/stringserver.h"
#include "ExternLibs/kelst/Include/Common/kelst/stringtable.h"
#include "ExternLibs/kelst/Include/Common/kelst/timingstrategymanager.h"
#include "ExternLibs/kelst/support/kelst_files.h"
#include "ExternLibs/kelst/support/kelst_host.h"
#include "ExternLibs/kelst/support/kelst_packages.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;
using namespace KovaTools;
using kelst_test::MakeKpbArea;
using kelst_test::MakeKpbElement;

// The host's classification of its file keys: the kind a loadable menu
// package reports, and the kind the engine refuses.
constexpr Int32 kLoadableKind = 2;
constexpr Int32 kRefusedKind = 1;

class NoLoaderFactory : public VisitorFactory {
public:
    BinaryLoadVisitor* CreateBinaryLoadVisitor(Package*, const FileKey*, PackageBank*) override { return nullptr; }
};

// A package with a textured image and, when asked, a string table.
KpbPackage MenuPackage(const std::string& name, bool withStrings = false)
{
    KpbPackage package = KpbMinimalPackage(name);
    package.display = {800, 600, 0, 0};
    package.materials.push_back({KpbId("tile"), "tile.tex", 0, 0, 1, 1});
    KpbElement image = MakeKpbElement(kKpbImage, "picture");
    image.widget.material = KpbMaterialRef{KpbId("tile"), ""};
    package.areas = {MakeKpbArea(kKpbArea, "main", {image})};
    if (withStrings)
        package.stringTable = KpbStringTable{KpbId("strings"), {{KpbId("hello"), u"hello"}}};
    return package;
}

struct EngineHost {
    explicit EngineHost(VisitorFactory* visitorFactory = nullptr)
        : m_factories(&m_textures, nullptr, nullptr, visitorFactory), m_engine(new Engine)
    {
    }

    void Store(const std::string& name, const Bytes& bytes, Int32 kind = kLoadableKind)
    {
        m_files.m_store.m_files[name] = std::vector<UInt8>(bytes.begin(), bytes.end());
        m_files.m_store.m_kinds[name] = kind;
    }
    Package* Load(const std::string& name, Int32* result)
    {
        std::unique_ptr<FileKey> key(kelst_test::MakeKey(name));
        return m_engine->LoadPackageSimple(key.get(), result);
    }

    kelst_test::RecordingAssertManager m_asserts;
    kelst_test::MemoryFileFactory m_files;
    kelst_test::TextureRecord m_textures;
    kelst_test::LibraryFactories m_factories;
    std::unique_ptr<Engine> m_engine;
};

struct LoadCase {
    const char* name;
    Int32 expected;
    bool noLoader = false;
    bool stored = true;
    Int32 kind = kLoadableKind;
    void (*damage)(KpbPackage*) = nullptr;
    void (*truncate)(Bytes*) = nullptr;
};

class KelstEngineLoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(KelstEngineLoadTest, AnswersTheResultAndBanksOnlyALoadedPackage)
{
    const LoadCase& param = GetParam();
    EngineHost host(param.noLoader ? new NoLoaderFactory : nullptr);
    KpbPackage package = MenuPackage("menu");
    if (param.damage)
        param.damage(&package);
    Bytes bytes = MakeKelstPackage(package);
    if (param.truncate)
        param.truncate(&bytes);
    if (param.stored)
        host.Store("menus/menu.kpb", bytes, param.kind);

    Int32 result = -1;
    Package* loaded = host.Load("menus/menu.kpb", &result);
    EXPECT_EQ(result, param.expected);
    EXPECT_EQ(loaded != nullptr, param.expected == PACKAGE_LOADED);
    EXPECT_EQ(host.m_engine->GetPackageBank().size(), param.expected == PACKAGE_LOADED ? 1u : 0u);
    if (param.expected == PACKAGE_UNSUPPORTED_KIND) {
        EXPECT_TRUE(host.m_asserts.Has("false"));
    }
    // Whatever the failure, nothing of the package stays behind.
    if (param.expected != PACKAGE_LOADED) {
        EXPECT_EQ(MaterialManager::Get()->GetTextureCount(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kelst, KelstEngineLoadTest,
    ::testing::Values(LoadCase{"Loaded", PACKAGE_LOADED},
                      LoadCase{"NoLoader", PACKAGE_NO_LOADER, true},
                      LoadCase{"NotOpened", PACKAGE_NOT_OPENED, false, false},
                      LoadCase{"BadSignature", PACKAGE_BAD_SIGNATURE, false, true, kLoadableKind,
                               [](KpbPackage* p) { p->header.signature = "KELSX"; }},
                      LoadCase{"BadVersion", PACKAGE_BAD_VERSION, false, true, kLoadableKind,
                               [](KpbPackage* p) { p->header.version = 20; }},
                      LoadCase{"BadByteOrder", PACKAGE_BAD_BYTE_ORDER, false, true, kLoadableKind,
                               [](KpbPackage* p) { p->header.byteOrder = 0x12345678u; }},
                      LoadCase{"RefusedKind", PACKAGE_UNSUPPORTED_KIND, false, true, kRefusedKind},
                      LoadCase{"DamagedBody", PACKAGE_DAMAGED, false, true, kLoadableKind, nullptr,
                               [](Bytes* bytes) { bytes->erase(bytes->end() - 3, bytes->end()); }}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

class KelstEngineTest : public ::testing::Test {
protected:
    EngineHost m_host;
};

TEST_F(KelstEngineTest, MakesTheLibrarySingletonsAndStartsAt640By480)
{
    EXPECT_TRUE(DisplayStack::Exists());
    EXPECT_TRUE(TimingStrategyManager::Exists());
    EXPECT_TRUE(StringServer::Exists());
    EXPECT_TRUE(DuplicateAreaManager::Exists());
    EXPECT_TRUE(MaterialManager::Exists());
    EXPECT_EQ(m_host.m_engine->GetDisplayWidth(), 640u);
    EXPECT_EQ(m_host.m_engine->GetDisplayHeight(), 480u);
    EXPECT_EQ(m_host.m_engine->GetPageStack()->GetPageCount(), 0u);
}

TEST_F(KelstEngineTest, TheSameFileTwiceMakesTwoPackagesAndUnloadingOneKeepsTheOther)
{
    m_host.Store("menus/menu.kpb", MakeKelstPackage(MenuPackage("menu")));
    Int32 result = -1;
    Package* first = m_host.Load("menus/menu.kpb", &result);
    Package* second = m_host.Load("menus/menu.kpb", &result);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(m_host.m_engine->GetPackageBank().size(), 2u);
    // The package's display size goes to the DisplayStack.
    EXPECT_EQ(DisplayStack::Get()->GetDisplayWidth(), 800);
    EXPECT_EQ(DisplayStack::Get()->GetDisplayHeight(), 600);
    // No string table, nothing served.
    EXPECT_EQ(StringServer::Get()->GetStringTableCount(), 0u);

    m_host.m_engine->UnloadPackage(first);
    EXPECT_EQ(first, nullptr);
    ASSERT_EQ(m_host.m_engine->GetPackageBank().size(), 1u);
    EXPECT_EQ(m_host.m_engine->GetPackageBank()[0], second);
    EXPECT_EQ(MaterialManager::Get()->GetTextureCount(), 1u);
    EXPECT_TRUE(m_host.m_asserts.GetReports().empty());
}

TEST_F(KelstEngineTest, AStringTableIsServedWhileItsPackageIsLoaded)
{
    m_host.Store("menus/strings.kpb", MakeKelstPackage(MenuPackage("strings", true)));
    Int32 result = -1;
    Package* package = m_host.Load("menus/strings.kpb", &result);
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(StringServer::Get()->GetStringTableCount(), 1u);
    ASSERT_NE(package->GetStringTable(), nullptr);
    EXPECT_NE(StringServer::Get()->GetString(package->GetStringTable()->GetId(), Id(KpbId("hello"))), nullptr);
    m_host.m_engine->UnloadPackage(package);
    EXPECT_EQ(StringServer::Get()->GetStringTableCount(), 0u);
}

TEST_F(KelstEngineTest, AnUnresolvedLinkIsReportedAndThePackageKept)
{
    KpbPackage menu = MenuPackage("menu");
    KpbElement instance = MakeKpbElement(kKpbAreaInstance, "lost");
    instance.widget.links[0] = KpbAreaLink{0, "", KpbId("nowhere"), false};
    menu.areas[0].elements.push_back(instance);
    m_host.Store("menus/menu.kpb", MakeKelstPackage(menu));
    Int32 result = -1;
    EXPECT_NE(m_host.Load("menus/menu.kpb", &result), nullptr);
    EXPECT_EQ(result, PACKAGE_LOADED);
    EXPECT_TRUE(m_host.m_asserts.Has("loader->GetUnresolvedLinksCount() == 0"));
    EXPECT_EQ(m_host.m_engine->GetPackageBank().size(), 1u);
}

TEST_F(KelstEngineTest, LoadingByNameMakesAndDestroysAPackageFileKey)
{
    kelst_test::CallLog log;
    m_host.m_files.m_store.m_log = &log;
    m_host.Store("menus/other.kpb", MakeKelstPackage(MenuPackage("other")));
    std::unique_ptr<FileKey> owner(kelst_test::MakeKey("menus/menu.kpb"));
    m_host.m_files.m_keyKinds.clear();
    Int32 result = -1;
    EXPECT_NE(m_host.m_engine->LoadPackageByName(owner.get(), "other.kpb", &result), nullptr);
    EXPECT_EQ(result, PACKAGE_LOADED);
    ASSERT_FALSE(m_host.m_files.m_keyKinds.empty());
    EXPECT_EQ(m_host.m_files.m_keyKinds[0], FILE_KIND_PACKAGE);
    EXPECT_NE(std::find(log.begin(), log.end(), "key menus/other.kpb"), log.end());
    m_host.m_files.m_store.m_log = nullptr;
}

TEST_F(KelstEngineTest, UnloadingANullPackageIsReportedOnly)
{
    Package* none = nullptr;
    m_host.m_engine->UnloadPackage(none);
    EXPECT_TRUE(m_host.m_asserts.Has("package"));
}

// The copies a later load made live in the earlier package; unloading that
// package first takes them out before its areas go.
TEST_F(KelstEngineTest, CopiesGoBeforeThePackagesThatHoldThemInEitherOrder)
{
    KpbPackage base = MenuPackage("base");
    base.areas[0].elements[0].clone = 1;
    base.areas[0].elements.push_back(MakeKpbElement(kKpbImage, "shared"));
    m_host.Store("menus/base.kpb", MakeKelstPackage(base));
    KpbPackage user = KpbMinimalPackage("user");
    KpbElement instance = MakeKpbElement(kKpbAreaInstance, "show");
    instance.widget.links[0] = KpbAreaLink{0, "base.kpb", KpbId("main"), true};
    user.areas = {MakeKpbArea(kKpbArea, "user", {instance})};
    m_host.Store("menus/user.kpb", MakeKelstPackage(user));

    Int32 result = -1;
    Package* first = m_host.Load("menus/base.kpb", &result);
    Package* second = m_host.Load("menus/user.kpb", &result);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(first->GetAreaCount(), 2u);
    Area* original = first->GetArea(0);
    m_host.m_engine->UnloadPackage(second);
    EXPECT_EQ(first->GetAreaCount(), 1u);
    EXPECT_EQ(original->GetElementCount(), 2u);

    second = m_host.Load("menus/user.kpb", &result);
    ASSERT_EQ(first->GetAreaCount(), 2u);
    EXPECT_TRUE(m_host.m_asserts.GetReports().empty());
    m_host.m_engine->UnloadPackage(first);
    EXPECT_EQ(DuplicateAreaManager::Get()->GetRecord(second)->size(), 0u);
    // The user's link to its copy went with the base: cut and reported.
    EXPECT_EQ(m_host.m_asserts.GetReports().size(), 1u);
    EXPECT_TRUE(m_host.m_asserts.Has("unload of \"menus/base.kpb\": 1 links of other packages left unresolved"));
    m_host.m_engine->UnloadPackage(second);
}

// Packages that link into one being unloaded: p2's page and area show p1's
// area (by instance and inside a text) and draw with p1's material. Unloading
// p1 cuts all of them, reported as unresolved; nothing is drawn or walked
// from freed memory afterwards, and loading p1 again solves them again.
TEST_F(KelstEngineTest, UnloadingAPackageCutsTheLinksOfOthersIntoItAndALaterLoadSolvesThemAgain)
{
    KpbPackage p1 = MenuPackage("p1");
    p1.areas = {MakeKpbArea(kKpbArea, "X", {MakeKpbElement(kKpbImage, "inside")})};
    m_host.Store("menus/p1.kpb", MakeKelstPackage(p1));
    KpbPackage p2 = KpbMinimalPackage("p2");
    const auto showX = [](const char* name) {
        KpbElement instance = MakeKpbElement(kKpbAreaInstance, name);
        instance.widget.links[0] = KpbAreaLink{0, "p1.kpb", KpbId("X"), false};
        return instance;
    };
    KpbElement rich = MakeKpbElement(kKpbRichText, "text");
    KpbTextCommand inset;
    inset.type = 14;
    inset.link = KpbAreaLink{0, "p1.kpb", KpbId("X"), false};
    inset.value1 = inset.value2 = 1.0f;
    rich.keyframes[0].state.commands = {inset};
    KpbElement image = MakeKpbElement(kKpbImage, "tiled");
    image.widget.material = KpbMaterialRef{KpbId("tile"), "p1.kpb"};
    p2.areas = {MakeKpbArea(kKpbPage, "page", {showX("onPage"), rich, image}), MakeKpbArea(kKpbArea, "Y", {showX("inY")})};
    m_host.Store("menus/p2.kpb", MakeKelstPackage(p2));
    KpbPackage p3 = KpbMinimalPackage("p3");
    KpbElement showY = MakeKpbElement(kKpbAreaInstance, "showY");
    showY.widget.links[0] = KpbAreaLink{0, "p2.kpb", KpbId("Y"), false};
    p3.areas = {MakeKpbArea(kKpbPage, "page", {showY})};
    m_host.Store("menus/p3.kpb", MakeKelstPackage(p3));

    Int32 result = -1;
    Package* first = m_host.Load("menus/p1.kpb", &result);
    Package* second = m_host.Load("menus/p2.kpb", &result);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(m_host.m_asserts.GetReports().empty());
    Area* page = second->GetAreaById(Id(KpbId("page")));
    Area* y = second->GetAreaById(Id(KpbId("Y")));
    const auto instanceLink = [](Area* area, UInt32 element) -> AreaLink& {
        return static_cast<AreaInstance*>(area->GetElement(element)->GetWidget())->GetAreaLink();
    };
    const auto textLink = [&]() -> AreaLink& {
        const RichTextState* state = static_cast<const RichTextState*>(page->GetElement(1)->GetKeyframe(0)->GetState());
        return static_cast<AreaInstanceTextCommand*>(state->GetCommand(0))->GetAreaLink();
    };
    const auto material = [&]() { return static_cast<Image*>(page->GetElement(2)->GetWidget())->GetProperties().m_material; };
    ASSERT_EQ(instanceLink(page, 0).GetArea(), first->GetAreaById(Id(KpbId("X"))));
    ASSERT_EQ(textLink().GetArea(), first->GetAreaById(Id(KpbId("X"))));
    ASSERT_NE(material(), nullptr);

    m_host.m_engine->UnloadPackage(first);
    // Two instances, the text's command in its keyframe and in its current
    // state, and the material.
    EXPECT_TRUE(m_host.m_asserts.Has("unload of \"menus/p1.kpb\": 5 links of other packages left unresolved"));
    for (AreaLink* link : {&instanceLink(page, 0), &instanceLink(y, 0), &textLink()}) {
        EXPECT_EQ(link->GetArea(), nullptr);
        EXPECT_EQ(link->GetPackage(), nullptr);
        // The names stay for a later load.
        ASSERT_NE(link->GetLinkTags(), nullptr);
        EXPECT_EQ(link->GetLinkTags()->GetAreaId(), Id(KpbId("X")));
    }
    EXPECT_EQ(material(), nullptr);

    // A load that walks into p2, and p2's page drawn: nothing reaches p1.
    m_host.m_asserts.Clear();
    Package* third = m_host.Load("menus/p3.kpb", &result);
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(m_host.m_asserts.GetReports().empty());
    kelst_test::CallLog log;
    kelst_test::RecordingRender render(&log);
    kelst_test::RecordingMatrixStack matrices(&log);
    PageStack stack(true, true);
    stack.Push(static_cast<Page*>(page), true, 0);
    stack.Update(40);
    stack.Draw();
    stack.Pop(true, 0);

    // p1 again: p2's links find its area once more, the image its material.
    first = m_host.Load("menus/p1.kpb", &result);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(material(), first->FindMaterial(Id(KpbId("tile"))));
    Area* x = first->GetAreaById(Id(KpbId("X")));
    for (AreaLink* link : {&instanceLink(page, 0), &instanceLink(y, 0), &textLink()}) {
        EXPECT_EQ(link->GetArea(), x);
        EXPECT_EQ(link->GetPackage(), first);
        EXPECT_EQ(link->GetLinkTags(), nullptr);
    }
    m_host.m_engine->UnloadPackage(third);
    m_host.m_engine->UnloadPackage(second);
    m_host.m_engine->UnloadPackage(first);
}

// Shows the page for a frame: updated, drawn with its cursor, taken off.
void ShowPage(Area* page)
{
    kelst_test::CallLog log;
    kelst_test::RecordingRender render(&log);
    kelst_test::RecordingMatrixStack matrices(&log);
    PageStack stack(true, true);
    stack.Push(static_cast<Page*>(page), true, 0);
    stack.Update(40);
    stack.Draw();
    static_cast<Page*>(page)->Update(40);
    static_cast<Page*>(page)->DrawCursor(10, 10);
    stack.Pop(true, 0);
}

AreaLink& InstanceLink(Area* area, UInt32 element)
{
    return static_cast<AreaInstance*>(area->GetElement(element)->GetWidget())->GetAreaLink();
}

// p1's "X" shows p2's "Y" three times and "Y" shows "X" three times: each
// load closes the loop with a link the other package holds. Unloading p1 and
// loading it again solves "Y"'s links once more; the loop is cut at the
// package whose links the load solved again, reported, and a frame of p2's
// page draws no more widgets than both packages hold elements.
TEST_F(KelstEngineTest, ALoopThatAReloadClosesAcrossPackagesIsCutAndTheFrameBounded)
{
    constexpr int kShown = 3;
    const auto area = [](const char* name, const char* shownPackage, const char* shown) {
        std::vector<KpbElement> elements = {MakeKpbElement(kKpbImage, std::string(name) + "image")};
        for (int i = 0; i < kShown; ++i) {
            KpbElement instance = MakeKpbElement(kKpbAreaInstance, std::string(name) + std::to_string(i));
            instance.widget.links[0] = KpbAreaLink{0, shownPackage, KpbId(shown), false};
            elements.push_back(instance);
        }
        return MakeKpbArea(kKpbArea, name, elements);
    };
    KpbPackage p1 = KpbMinimalPackage("p1");
    p1.areas = {area("X", "p2.kpb", "Y")};
    m_host.Store("p1.kpb", MakeKelstPackage(p1));
    KpbPackage p2 = KpbMinimalPackage("p2");
    KpbElement showY = MakeKpbElement(kKpbAreaInstance, "showY");
    showY.widget.links[0] = KpbAreaLink{0, "", KpbId("Y"), false};
    p2.areas = {MakeKpbArea(kKpbPage, "page", {showY}), area("Y", "p1.kpb", "X")};
    m_host.Store("p2.kpb", MakeKelstPackage(p2));
    const size_t elements = 2 * (kShown + 1) + 1;

    Int32 result = -1;
    Package* first = m_host.Load("p1.kpb", &result);
    Package* second = m_host.Load("p2.kpb", &result);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    m_host.m_engine->UnloadPackage(first);
    m_host.m_asserts.Clear();
    first = m_host.Load("p1.kpb", &result);
    ASSERT_NE(first, nullptr);

    Area* y = second->GetAreaById(Id(KpbId("Y")));
    Area* x = first->GetAreaById(Id(KpbId("X")));
    // What p1 holds of p2 stays; what closed the loop again is cut.
    EXPECT_EQ(InstanceLink(x, 1).GetArea(), y);
    for (UInt32 i = 1; i <= UInt32(kShown); ++i)
        EXPECT_EQ(InstanceLink(y, i).GetArea(), nullptr) << i;
    char loop[160];
    std::snprintf(loop, sizeof loop,
                  "link loop cut: area 0x%08x shows 0x%08x, which shows it again through another package", KpbId("Y"),
                  KpbId("X"));
    EXPECT_TRUE(m_host.m_asserts.Has(loop));

    // Every element of both packages counts each time it is drawn.
    class DrawCount : public DrawHandler {
    public:
        explicit DrawCount(size_t* count) : m_count(count) {}
        bool BeforeDraw(Element*) override
        {
            ++*m_count;
            return false;
        }

    private:
        size_t* m_count;
    };
    size_t widgets = 0;
    const RefPtr<DrawHandler> counter(new DrawCount(&widgets));
    for (Package* package : {first, second})
        for (UInt32 a = 0; a < package->GetAreaCount(); ++a)
            for (UInt32 e = 0; e < package->GetArea(a)->GetElementCount(); ++e)
                package->GetArea(a)->GetElement(e)->AddDrawHandler(counter);
    kelst_test::CallLog log;
    {
        kelst_test::RecordingRender render(&log);
        kelst_test::RecordingMatrixStack matrices(&log);
        PageStack stack(true, true);
        stack.Push(static_cast<Page*>(second->GetAreaById(Id(KpbId("page")))), true, 0);
        stack.Update(40);
        stack.Draw();
        stack.Pop(true, 0);
    }
    EXPECT_GT(widgets, 0u);
    EXPECT_LE(widgets, elements);
    m_host.m_engine->UnloadPackage(second);
    m_host.m_engine->UnloadPackage(first);
}

// A chain of four packages: q1's page shows q2's area kFan times, that area
// shows q3's as often, and q3's shows q4's, which holds kFan images. Loaded
// in order (q4 first), the checks cut q2's links and then q1's. Loaded in
// any other order, and with any one package unloaded and loaded again
// after, the links cut and the widgets a frame of q1's page draws are the
// same: each re-check meets what its package shows already trimmed.
TEST(KelstEngineChainTest, AnyOrderOfLoadsAndReloadsCutsAsLoadingInOrder)
{
    constexpr int kFan = 16;
    const char* const names[] = {"q1", "q2", "q3", "q4"};
    const auto fan = [](int level) {
        std::vector<KpbElement> elements;
        for (int i = 0; i < kFan; ++i) {
            KpbElement element = MakeKpbElement(level == 3 ? kKpbImage : kKpbAreaInstance, "e" + std::to_string(i));
            if (level < 3)
                element.widget.links[0] = KpbAreaLink{0, "q" + std::to_string(level + 2) + ".kpb", KpbId("A"), false};
            elements.push_back(element);
        }
        return MakeKpbArea(level == 0 ? kKpbPage : kKpbArea, "A", elements);
    };
    std::vector<Bytes> files;
    for (int level = 0; level < 4; ++level) {
        KpbPackage package = KpbMinimalPackage(names[level]);
        package.areas = {fan(level)};
        files.push_back(MakeKelstPackage(package));
    }
    struct Outcome {
        int cut = 0;
        size_t widgets = 0;
        bool operator==(const Outcome&) const = default;
    };
    // Loads in `order` (indexes into names), then unloads and loads again
    // the package `reload` (none when negative); answers the links left
    // pointing nowhere and the widgets of one frame of q1's page.
    const auto run = [&](const std::vector<int>& order, int reload) {
        EngineHost host;
        for (int level = 0; level < 4; ++level)
            host.Store(std::string(names[level]) + ".kpb", files[size_t(level)]);
        Package* packages[4] = {};
        Int32 result = -1;
        for (int level : order)
            packages[level] = host.Load(std::string(names[level]) + ".kpb", &result);
        if (reload >= 0) {
            host.m_engine->UnloadPackage(packages[reload]);
            packages[reload] = host.Load(std::string(names[reload]) + ".kpb", &result);
        }
        Outcome outcome;
        for (int level = 0; level < 3; ++level) {
            EXPECT_NE(packages[level], nullptr);
            if (!packages[level])
                return outcome;
            Area* area = packages[level]->GetArea(0);
            for (UInt32 e = 0; e < area->GetElementCount(); ++e)
                outcome.cut += InstanceLink(area, e).GetArea() ? 0 : 1;
        }
        class DrawCount : public DrawHandler {
        public:
            explicit DrawCount(size_t* count) : m_count(count) {}
            bool BeforeDraw(Element*) override
            {
                ++*m_count;
                return false;
            }

        private:
            size_t* m_count;
        };
        const RefPtr<DrawHandler> counter(new DrawCount(&outcome.widgets));
        for (Package* package : packages)
            for (UInt32 e = 0; package && e < package->GetArea(0)->GetElementCount(); ++e)
                package->GetArea(0)->GetElement(e)->AddDrawHandler(counter);
        kelst_test::CallLog log;
        kelst_test::RecordingRender render(&log);
        kelst_test::RecordingMatrixStack matrices(&log);
        PageStack stack(true, true);
        stack.Push(static_cast<Page*>(packages[0]->GetArea(0)), true, 0);
        stack.Update(40);
        stack.Draw();
        stack.Pop(true, 0);
        return outcome;
    };

    const Outcome inOrder = run({3, 2, 1, 0}, -1);
    EXPECT_GT(inOrder.cut, 0);
    EXPECT_GT(inOrder.widgets, size_t(kFan));
    std::vector<int> order = {0, 1, 2, 3};
    do {
        for (int reload = -1; reload < 4; ++reload) {
            SCOPED_TRACE(::testing::PrintToString(order) + " reload " + std::to_string(reload));
            const Outcome outcome = run(order, reload);
            EXPECT_EQ(outcome.cut, inOrder.cut);
            EXPECT_EQ(outcome.widgets, inOrder.widgets);
        }
    } while (std::next_permutation(order.begin(), order.end()));
}

// p3 links to p1's copy "<X>_copy" by its name. The copy is made either by
// p2's load (a duplicate-flagged instance of X) or by an item of p1's list
// (whose item area is "row", duplicated); unloading p2 or clearing the list
// removes it, and p3's page then draws and updates without it: the link
// is cut and the cut reported.
struct CopyOwnerCase {
    const char* name;
    bool byListClear;
    // The area whose copy p3 names, and the kind of p3's element showing it.
    const char* copied;
    std::int32_t userType;
    const char* report;
};

class KelstEngineCopyOwnerTest : public ::testing::TestWithParam<CopyOwnerCase> {};

TEST_P(KelstEngineCopyOwnerTest, ALinkIntoACopyIsCutWhenTheCopyGoes)
{
    const CopyOwnerCase& c = GetParam();
    EngineHost host;
    KpbPackage p1 = MenuPackage("p1");
    KpbElement list = MakeKpbElement(kKpbListBox, "list");
    list.widget.links[0] = KpbAreaLink{0, "p1.kpb", KpbId("row"), false};
    p1.areas = {MakeKpbArea(kKpbArea, "X", {MakeKpbElement(kKpbImage, "inside")}),
                MakeKpbArea(kKpbButton, "row", {MakeKpbElement(kKpbImage, "cell")}), MakeKpbArea(kKpbPage, "lists", {list})};
    host.Store("menus/p1.kpb", MakeKelstPackage(p1));
    KpbPackage p2 = KpbMinimalPackage("p2");
    KpbElement maker = MakeKpbElement(kKpbAreaInstance, "maker");
    maker.widget.links[0] = KpbAreaLink{0, "p1.kpb", KpbId("X"), true};
    p2.areas = {MakeKpbArea(kKpbArea, "makes", {maker})};
    host.Store("menus/p2.kpb", MakeKelstPackage(p2));
    const std::string copyName = std::to_string(KpbId(c.copied)) + "_copy";
    KpbPackage p3 = KpbMinimalPackage("p3");
    KpbElement user = MakeKpbElement(c.userType, "user");
    user.widget.links[0] = KpbAreaLink{0, "p1.kpb", KpbId(copyName), false};
    p3.areas = {MakeKpbArea(kKpbPage, "page", {user})};
    host.Store("menus/p3.kpb", MakeKelstPackage(p3));

    Int32 result = -1;
    Package* first = host.Load("menus/p1.kpb", &result);
    ASSERT_NE(first, nullptr);
    ListBox* listBox = static_cast<ListBox*>(first->GetAreaById(Id(KpbId("lists")))->GetElement(0)->GetWidget());
    Package* second = nullptr;
    if (c.byListClear) {
        // A list that gives each item its own copy of the row.
        listBox->GetAreaLink(ListBox::ITEM_LINK).SetFlags(AreaLink::FLAG_DUPLICATE);
        ASSERT_EQ(listBox->AddItem(u"a", 0), 0);
    }
    else
        ASSERT_NE(second = host.Load("menus/p2.kpb", &result), nullptr);
    Package* third = host.Load("menus/p3.kpb", &result);
    ASSERT_NE(third, nullptr);
    Area* copy = first->GetAreaById(Id(KpbId(copyName)));
    ASSERT_NE(copy, nullptr);
    Area* page = third->GetAreaById(Id(KpbId("page")));
    ASSERT_EQ(InstanceLink(page, 0).GetArea(), copy);
    ASSERT_TRUE(host.m_asserts.GetReports().empty());

    if (c.byListClear)
        listBox->Clear();
    else
        host.m_engine->UnloadPackage(second);
    EXPECT_EQ(first->GetAreaById(Id(KpbId(copyName))), nullptr);
    EXPECT_EQ(InstanceLink(page, 0).GetArea(), nullptr);
    EXPECT_TRUE(host.m_asserts.Has(c.report)) << ::testing::PrintToString(host.m_asserts.GetReports());
    ShowPage(page);
    host.m_engine->UnloadPackage(third);
    host.m_engine->UnloadPackage(first);
}

INSTANTIATE_TEST_SUITE_P(
    Owners, KelstEngineCopyOwnerTest,
    ::testing::Values(CopyOwnerCase{"MakersUnload", false, "X", kKpbAreaInstance,
                                    "unload of \"menus/p2.kpb\": 1 links of other packages left unresolved"},
                       CopyOwnerCase{"ListClear", true, "row", kKpbButtonInstance, "list cleared: 1 links into its items' copies cut"}),
    [](const ::testing::TestParamInfo<CopyOwnerCase>& info) { return std::string(info.param.name); });

// p1 holds page "P"; p2's page "below" holds a page instance that asks for a
// copy of it, so loading p2 makes "<P>_copy" inside p1 and unloading p2
// takes that copy away.
void StorePageAndCopyMaker(EngineHost& host)
{
    KpbPackage p1 = KpbMinimalPackage("p1");
    p1.areas = {MakeKpbArea(kKpbPage, "P", {MakeKpbElement(kKpbImage, "inside")})};
    host.Store("menus/p1.kpb", MakeKelstPackage(p1));
    KpbPackage p2 = KpbMinimalPackage("p2");
    KpbElement maker = MakeKpbElement(kKpbPageInstance, "maker");
    maker.widget.links[0] = KpbAreaLink{0, "p1.kpb", KpbId("P"), true};
    p2.areas = {MakeKpbArea(kKpbPage, "below", {maker})};
    host.Store("menus/p2.kpb", MakeKelstPackage(p2));
}

// A page stands on a stack through a pointer the stack keeps: a copy of a
// page (a page instance asks for one; a script or another package's action
// may push it by its name), or a page of a package the library engine
// unloads. When its area goes it leaves every stack, said in a line, and the
// stacks update, draw and route input on; a modal page that went wakes the
// page below it.
class KelstEngineStackedPageTest : public ::testing::TestWithParam<bool> {};

TEST_P(KelstEngineStackedPageTest, APageLeavesEveryStackWhenItsAreaGoes)
{
    const bool aCopy = GetParam();
    EngineHost host;
    StorePageAndCopyMaker(host);

    Int32 result = -1;
    Package* first = host.Load("menus/p1.kpb", &result);
    Package* second = host.Load("menus/p2.kpb", &result);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    Area* pushed = first->GetAreaById(Id(KpbId(aCopy ? std::to_string(KpbId("P")) + "_copy" : std::string("P"))));
    ASSERT_TRUE(pushed && pushed->IsExactType(AreaType::PAGE));
    const UInt32 pushedId = pushed->GetId().GetValue();
    Page* below = static_cast<Page*>(second->GetAreaById(Id(KpbId("below"))));
    PageStack* stack = host.m_engine->GetPageStack();
    PageStack other(true, true);
    for (PageStack* each : {stack, &other}) {
        each->Push(below, true, 0);
        each->Push(static_cast<Page*>(pushed), true, 0);
        ASSERT_EQ(each->GetFirstActive(), 1);
    }
    ASSERT_TRUE(host.m_asserts.GetReports().empty());

    // The copy goes with the unload of its maker, whose page below goes too;
    // p1's own page goes with p1, and p2's page below stays.
    host.m_engine->UnloadPackage(aCopy ? second : first);
    char said[96];
    std::snprintf(said, sizeof said, "page 0x%08x left its page stack: its area went", pushedId);
    EXPECT_TRUE(host.m_asserts.Has(said)) << ::testing::PrintToString(host.m_asserts.GetReports());
    kelst_test::CallLog log;
    kelst_test::RecordingRender render(&log);
    kelst_test::RecordingMatrixStack matrices(&log);
    for (PageStack* each : {stack, &other}) {
        ASSERT_EQ(each->GetPageCount(), aCopy ? 0u : 1u);
        EXPECT_EQ(each->GetFirstActive(), 0);
        each->Update(40);
        each->Draw();
        MouseEvent move;
        move.SetPoint({5, 5});
        each->HandleCursorMove(move);
        each->Pop(true, 0);
    }
    host.m_engine->UnloadPackage(aCopy ? first : second);
}

INSTANTIATE_TEST_SUITE_P(Owners, KelstEngineStackedPageTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "ACopyAtItsMakersUnload" : "APageAtItsPackagesUnload");
                         });

// A font family may name another package's font, a page may show another
// package's cursor: unloading that package lets go of both (reported), and
// the page that used them draws and updates without them.
// A copy pushed over its original as a non-modal page goes with its maker's
// unload while its package stays: the page below hears it uncovered, as at
// a pop.
TEST_F(KelstEngineTest, ANonModalCopyThatGoesWithItsMakerUncoversThePageBelow)
{
    struct CoverCounter : public PageHandler {
        bool OnCovered(Page*, Page*) override
        {
            ++m_covered;
            return false;
        }
        bool OnUncovered(Page*, Page*) override
        {
            ++m_uncovered;
            return false;
        }
        int m_covered = 0;
        int m_uncovered = 0;
    };
    StorePageAndCopyMaker(m_host);
    Int32 result = -1;
    Package* first = m_host.Load("menus/p1.kpb", &result);
    Package* second = m_host.Load("menus/p2.kpb", &result);
    ASSERT_TRUE(first && second);
    Area* copy = first->GetAreaById(Id(KpbId(std::to_string(KpbId("P")) + "_copy")));
    ASSERT_TRUE(copy && copy->IsExactType(AreaType::PAGE));
    Page* below = static_cast<Page*>(first->GetAreaById(Id(KpbId("P"))));
    CoverCounter* counter = new CoverCounter;
    below->AddHandler(RefPtr<PageHandler>(counter));
    PageStack* stack = m_host.m_engine->GetPageStack();
    stack->Push(below, true, 0);
    stack->Push(static_cast<Page*>(copy), false, 0);
    ASSERT_TRUE(below->IsCovered());
    ASSERT_EQ(counter->m_covered, 1);

    m_host.m_engine->UnloadPackage(second);
    EXPECT_EQ(stack->GetPageCount(), 1u);
    EXPECT_FALSE(below->IsCovered());
    EXPECT_EQ(counter->m_uncovered, 1);
    stack->Pop(true, 0);
}

TEST_F(KelstEngineTest, AFamilysFontAndAPagesCursorOfAnUnloadedPackageAreLetGo)
{
    FontServer::Create();
    FontServer::Get()->SetFontFactory(new kelst_test::LoadableFontFactory);
    KpbPackage owner = KpbMinimalPackage("owner");
    owner.fonts = {{kKpbPixmapFont, "body.fnt", std::nullopt, "Body"}};
    owner.areas = {MakeKpbArea(kKpbCursor, "arrow", {MakeKpbElement(kKpbImage, "tip")})};
    m_host.Store("menus/owner.kpb", MakeKelstPackage(owner));
    KpbPackage user = KpbMinimalPackage("user");
    user.fontFamilies = {{KpbId("Sans"), "Sans", {"Body", "owner.kpb"}}};
    KpbElement plain = MakeKpbElement(kKpbText, "plain");
    plain.widget.text = u"Hello";
    plain.widget.fontFamily = {"Sans", ""};
    KpbElement rich = MakeKpbElement(kKpbRichText, "rich");
    KpbTextCommand font;
    font.type = 0;
    font.font = {"Sans", ""};
    rich.keyframes[0].state.commands = {font};
    user.areas = {MakeKpbArea(kKpbPage, "page", {plain, rich})};
    m_host.Store("menus/user.kpb", MakeKelstPackage(user));

    Int32 result = -1;
    Package* first = m_host.Load("menus/owner.kpb", &result);
    ASSERT_NE(first, nullptr) << result;
    Package* second = m_host.Load("menus/user.kpb", &result);
    ASSERT_NE(second, nullptr) << result << ::testing::PrintToString(m_host.m_asserts.GetReports());
    FontFamily* family = second->FindFontFamily(Id(KpbId("Sans")));
    ASSERT_NE(family, nullptr);
    ASSERT_NE(family->GetFont(), nullptr);
    Area* page = second->GetAreaById(Id(KpbId("page")));
    Area* arrow = first->GetAreaById(Id(KpbId("arrow")));
    ASSERT_TRUE(arrow && arrow->IsKindOf(AreaType::CURSOR));
    static_cast<Page*>(page)->PushCursor(static_cast<Cursor*>(arrow), true);
    ShowPage(page);
    ASSERT_TRUE(m_host.m_asserts.GetReports().empty());

    m_host.m_engine->UnloadPackage(first);
    EXPECT_EQ(family->GetFont(), nullptr);
    EXPECT_EQ(static_cast<Page*>(page)->GetTopCursor(), nullptr);
    EXPECT_TRUE(m_host.m_asserts.Has("unload of \"menus/owner.kpb\": 2 links of other packages left unresolved"))
        << ::testing::PrintToString(m_host.m_asserts.GetReports());
    ShowPage(page);
    m_host.m_engine->UnloadPackage(second);
    m_host.m_engine.reset();
    FontServer::Destroy();
}

// "owner" holds the font "Body" and the material "tile"; "user" holds the
// family "Sans" on owner's "Body", an image and an area instance on owner's
// "tile". Owner goes and comes back: what the new load holds of those names
// is found again. A load of the file that lacks them leaves them blank with
// their names kept for the next; a material the host set meanwhile stays.
struct RegainCase {
    const char* name;
    bool lackingLoadFirst;
    bool hostSetsImageMaterial;
    // The host takes the image's material and the family's font away while
    // owner is gone: they stay away.
    bool hostClears = false;
};

class KelstEngineRegainTest : public ::testing::TestWithParam<RegainCase> {};

TEST_P(KelstEngineRegainTest, AReloadedPackagesFontAndMaterialAreFoundAgain)
{
    const RegainCase& c = GetParam();
    EngineHost host;
    FontServer::Create();
    FontServer::Get()->SetFontFactory(new kelst_test::LoadableFontFactory);
    {
        KpbPackage owner = MenuPackage("owner");
        owner.fonts = {{kKpbPixmapFont, "body.fnt", std::nullopt, "Body"}};
        const Bytes ownerBytes = MakeKelstPackage(owner);
        KpbPackage lacking = KpbMinimalPackage("owner");
        const Bytes lackingBytes = MakeKelstPackage(lacking);
        host.Store("menus/owner.kpb", ownerBytes);
        KpbPackage user = MenuPackage("user");
        user.fontFamilies = {{KpbId("Sans"), "Sans", {"Body", "owner.kpb"}}};
        KpbElement text = MakeKpbElement(kKpbText, "text");
        text.widget.text = u"Hello";
        text.widget.fontFamily = {"Sans", ""};
        KpbElement image = MakeKpbElement(kKpbImage, "image");
        image.widget.material = KpbMaterialRef{KpbId("tile"), "owner.kpb"};
        KpbElement instance = MakeKpbElement(kKpbAreaInstance, "instance");
        instance.widget.links[0] = KpbAreaLink{0, "", KpbId("shown"), false};
        instance.widget.material = KpbMaterialRef{KpbId("tile"), "owner.kpb"};
        user.areas = {MakeKpbArea(kKpbPage, "page", {text, image, instance}),
                      MakeKpbArea(kKpbArea, "shown", {MakeKpbElement(kKpbImage, "inside")})};
        host.Store("menus/user.kpb", MakeKelstPackage(user));

        Int32 result = -1;
        Package* first = host.Load("menus/owner.kpb", &result);
        Package* second = host.Load("menus/user.kpb", &result);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr) << ::testing::PrintToString(host.m_asserts.GetReports());
        FontFamily* family = second->FindFontFamily(Id(KpbId("Sans")));
        Area* page = second->GetAreaById(Id(KpbId("page")));
        Image* picture = static_cast<Image*>(page->GetElement(1)->GetWidget());
        AreaInstance* shown = static_cast<AreaInstance*>(page->GetElement(2)->GetWidget());
        ASSERT_NE(family, nullptr);
        ASSERT_NE(family->GetFont(), nullptr);
        ASSERT_NE(picture->GetMaterial(), nullptr);
        ASSERT_NE(shown->m_material, nullptr);

        host.m_engine->UnloadPackage(first);
        EXPECT_EQ(family->GetFont(), nullptr);
        EXPECT_EQ(picture->GetMaterial(), nullptr);
        EXPECT_EQ(shown->m_material, nullptr);
        ShowPage(page);

        if (c.lackingLoadFirst) {
            host.Store("menus/owner.kpb", lackingBytes);
            first = host.Load("menus/owner.kpb", &result);
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(family->GetFont(), nullptr);
            EXPECT_EQ(picture->GetMaterial(), nullptr);
            EXPECT_EQ(shown->m_material, nullptr);
            ShowPage(page);
            host.m_engine->UnloadPackage(first);
            host.Store("menus/owner.kpb", ownerBytes);
        }
        Material* hostMaterial = second->FindMaterial(Id(KpbId("tile")));
        if (c.hostSetsImageMaterial)
            picture->SetMaterial(hostMaterial);
        if (c.hostClears) {
            picture->SetMaterial(nullptr);
            family->SetFont(nullptr);
        }

        first = host.Load("menus/owner.kpb", &result);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(family->GetFont(), c.hostClears ? nullptr : first->FindFont("Body"));
        EXPECT_NE(first->FindFont("Body"), nullptr);
        Material* tile = first->FindMaterial(Id(KpbId("tile")));
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(picture->GetMaterial(),
                  c.hostSetsImageMaterial ? hostMaterial : c.hostClears ? nullptr : tile);
        EXPECT_EQ(shown->m_material, tile);
        ShowPage(page);

        // Gone again, the same names are kept once more.
        host.m_engine->UnloadPackage(first);
        EXPECT_EQ(family->GetFont(), nullptr);
        EXPECT_EQ(shown->m_material, nullptr);
        first = host.Load("menus/owner.kpb", &result);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(shown->m_material, first->FindMaterial(Id(KpbId("tile"))));
        EXPECT_EQ(family->GetFont(), c.hostClears ? nullptr : first->FindFont("Body"));
        host.m_engine->UnloadPackage(second);
        host.m_engine->UnloadPackage(first);
    }
    host.m_engine.reset();
    FontServer::Destroy();
}

INSTANTIATE_TEST_SUITE_P(
    Reloads, KelstEngineRegainTest,
    ::testing::Values(RegainCase{"SameFile", false, false}, RegainCase{"AfterALoadLackingThem", true, false},
                      RegainCase{"HostMaterialKept", false, true},
                      RegainCase{"HostCleared", false, false, true}),
    [](const ::testing::TestParamInfo<RegainCase>& info) { return std::string(info.param.name); });

// "user"'s page piles its own cursor "hand" and "owner"'s "arrow" (on top
// or below). Owner goes: the arrow's place stays, showing nothing, and its
// next load puts owner's new "arrow" back in that place, playing as it did.
// A load of the file lacking it keeps the place for the next; the host
// pushing a cursor meanwhile piles it above the kept place (its pop then
// leaves the place as it was), and popping a kept top takes the place off.
struct CursorRegainCase {
    const char* name;
    bool arrowOnTop;
    bool lackingLoadFirst;
    enum { NONE, PUSH, PUSH_POP, POP } host;
};

class KelstEngineCursorTest : public ::testing::TestWithParam<CursorRegainCase> {};

TEST_P(KelstEngineCursorTest, AReloadedPackagesCursorComesBackToItsPlace)
{
    const CursorRegainCase& c = GetParam();
    EngineHost host;
    KpbPackage owner = MenuPackage("owner");
    owner.areas.push_back(MakeKpbArea(kKpbCursor, "arrow", {MakeKpbElement(kKpbImage, "tip")}));
    const Bytes ownerBytes = MakeKelstPackage(owner);
    host.Store("menus/owner.kpb", ownerBytes);
    KpbPackage user = MenuPackage("user");
    user.areas = {MakeKpbArea(kKpbPage, "page", {MakeKpbElement(kKpbImage, "image")}),
                  MakeKpbArea(kKpbCursor, "hand", {MakeKpbElement(kKpbImage, "palm")})};
    host.Store("menus/user.kpb", MakeKelstPackage(user));

    Int32 result = -1;
    Package* first = host.Load("menus/owner.kpb", &result);
    Package* second = host.Load("menus/user.kpb", &result);
    ASSERT_TRUE(first && second) << ::testing::PrintToString(host.m_asserts.GetReports());
    Page* page = static_cast<Page*>(second->GetAreaById(Id(KpbId("page"))));
    Cursor* hand = static_cast<Cursor*>(second->GetAreaById(Id(KpbId("hand"))));
    Cursor* arrow = static_cast<Cursor*>(first->GetAreaById(Id(KpbId("arrow"))));
    ASSERT_TRUE(page && hand && arrow && arrow->IsKindOf(AreaType::CURSOR));
    const UInt32 at = c.arrowOnTop ? 1 : 0;
    page->PushCursor(c.arrowOnTop ? hand : arrow, true);
    page->PushCursor(c.arrowOnTop ? arrow : hand, false);

    host.m_engine->UnloadPackage(first);
    ASSERT_EQ(page->GetCursorCount(), 2u);
    EXPECT_EQ(page->GetCursor(at), nullptr);
    EXPECT_EQ(page->GetCursor(1 - at), hand);
    EXPECT_EQ(page->GetTopCursor(), c.arrowOnTop ? nullptr : hand);
    ShowPage(page);

    if (c.lackingLoadFirst) {
        host.Store("menus/owner.kpb", MakeKelstPackage(MenuPackage("owner")));
        first = host.Load("menus/owner.kpb", &result);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(page->GetCursor(at), nullptr);
        ShowPage(page);
        host.m_engine->UnloadPackage(first);
        host.Store("menus/owner.kpb", ownerBytes);
    }
    if (c.host == CursorRegainCase::PUSH || c.host == CursorRegainCase::PUSH_POP)
        page->PushCursor(hand, true);
    if (c.host == CursorRegainCase::PUSH_POP)
        EXPECT_EQ(page->PopCursor(), hand);
    if (c.host == CursorRegainCase::POP)
        EXPECT_EQ(page->PopCursor(), c.arrowOnTop ? nullptr : hand);

    first = host.Load("menus/owner.kpb", &result);
    ASSERT_NE(first, nullptr);
    arrow = static_cast<Cursor*>(first->GetAreaById(Id(KpbId("arrow"))));
    ASSERT_NE(arrow, nullptr);
    // What the pile holds after the reload, bottom first.
    std::vector<const Area*> expected = {c.arrowOnTop ? hand : arrow, c.arrowOnTop ? arrow : hand};
    if (c.host == CursorRegainCase::PUSH)
        expected.push_back(hand);
    if (c.host == CursorRegainCase::POP)
        expected.pop_back();
    std::vector<const Area*> piled;
    for (UInt32 i = 0; i < page->GetCursorCount(); ++i)
        piled.push_back(page->GetCursor(i));
    EXPECT_EQ(piled, expected);
    if (c.host == CursorRegainCase::NONE || c.host == CursorRegainCase::PUSH_POP)
        EXPECT_EQ(arrow->IsPlaying(), !c.arrowOnTop);
    ShowPage(page);
    host.m_engine->UnloadPackage(second);
    host.m_engine->UnloadPackage(first);
    host.m_engine.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Reloads, KelstEngineCursorTest,
    ::testing::Values(CursorRegainCase{"OnTop", true, false, CursorRegainCase::NONE},
                      CursorRegainCase{"Below", false, false, CursorRegainCase::NONE},
                      CursorRegainCase{"AfterALoadLackingIt", true, true, CursorRegainCase::NONE},
                      CursorRegainCase{"HostPushedOverIt", true, false, CursorRegainCase::PUSH},
                      CursorRegainCase{"HostPushedAboveIt", false, false, CursorRegainCase::PUSH},
                      CursorRegainCase{"HostPushedAndPoppedOverIt", true, false, CursorRegainCase::PUSH_POP},
                      CursorRegainCase{"HostPoppedIt", true, false, CursorRegainCase::POP}),
    [](const ::testing::TestParamInfo<CursorRegainCase>& info) { return std::string(info.param.name); });

// "owner"'s slider has its own copy of "arrow", made by the load, and that
// copy is piled on "user"'s page above "hand". Owner goes: the copy's place
// goes with it, so "hand" shows again, and owner's next load (which makes a
// copy of that name for its slider again) puts nothing back on the pile.
TEST(KelstEngineCursorCopyTest, ACopyOfTheDepartingPackageLeavesThePile)
{
    EngineHost host;
    KpbPackage owner = MenuPackage("owner");
    owner.areas.push_back(MakeKpbArea(kKpbCursor, "arrow", {MakeKpbElement(kKpbImage, "tip")}));
    KpbElement slider = MakeKpbElement(kKpbSlider, "slider");
    slider.widget.links[0] = KpbAreaLink{0, "", KpbId("arrow"), true};
    owner.areas.push_back(MakeKpbArea(kKpbArea, "holder", {slider}));
    host.Store("menus/owner.kpb", MakeKelstPackage(owner));
    KpbPackage user = MenuPackage("user");
    user.areas = {MakeKpbArea(kKpbPage, "page", {MakeKpbElement(kKpbImage, "image")}),
                  MakeKpbArea(kKpbCursor, "hand", {MakeKpbElement(kKpbImage, "palm")})};
    host.Store("menus/user.kpb", MakeKelstPackage(user));
    Int32 result = -1;
    Package* first = host.Load("menus/owner.kpb", &result);
    Package* second = host.Load("menus/user.kpb", &result);
    ASSERT_TRUE(first && second) << ::testing::PrintToString(host.m_asserts.GetReports());
    Page* page = static_cast<Page*>(second->GetAreaById(Id(KpbId("page"))));
    Cursor* hand = static_cast<Cursor*>(second->GetAreaById(Id(KpbId("hand"))));
    const std::string copyName = std::to_string(KpbId("arrow")) + "_copy";
    Area* copy = first->GetAreaById(Id::Hash(copyName.c_str()));
    ASSERT_TRUE(page && hand && copy && copy->IsKindOf(AreaType::CURSOR));
    page->PushCursor(hand, true);
    page->PushCursor(static_cast<Cursor*>(copy), true);

    host.m_engine->UnloadPackage(first);
    EXPECT_EQ(page->GetCursorCount(), 1u);
    EXPECT_EQ(page->GetTopCursor(), hand);
    first = host.Load("menus/owner.kpb", &result);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->GetAreaById(Id::Hash(copyName.c_str())), nullptr);
    EXPECT_EQ(page->GetCursorCount(), 1u);
    EXPECT_EQ(page->GetTopCursor(), hand);
    ShowPage(page);
    host.m_engine->UnloadPackage(second);
    host.m_engine->UnloadPackage(first);
    host.m_engine.reset();
}

// "user" is loaded before "owner", whose font and material its family,
// image and area instance name: owner's load gives them, as it gives the
// area links that named it before it came.
TEST(KelstEngineFamilyTest, AFontAndAMaterialOfAPackageLoadedLaterAreFoundAtItsLoad)
{
    EngineHost host;
    FontServer::Create();
    FontServer::Get()->SetFontFactory(new kelst_test::LoadableFontFactory);
    {
        KpbPackage owner = MenuPackage("owner");
        owner.fonts = {{kKpbPixmapFont, "body.fnt", std::nullopt, "Body"}};
        owner.fontFamilies = {{KpbId("Serif"), "Serif", {"Body", ""}}};
        host.Store("menus/owner.kpb", MakeKelstPackage(owner));
        KpbPackage user = MenuPackage("user");
        user.fontFamilies = {{KpbId("Sans"), "Sans", {"Body", "owner.kpb"}}};
        KpbElement text = MakeKpbElement(kKpbText, "text");
        text.widget.text = u"Hello";
        text.widget.fontFamily = {"Serif", "owner.kpb"};
        KpbElement image = MakeKpbElement(kKpbImage, "image");
        image.widget.material = KpbMaterialRef{KpbId("tile"), "owner.kpb"};
        KpbElement instance = MakeKpbElement(kKpbAreaInstance, "instance");
        instance.widget.links[0] = KpbAreaLink{0, "", KpbId("shown"), false};
        instance.widget.material = KpbMaterialRef{KpbId("tile"), "owner.kpb"};
        user.areas = {MakeKpbArea(kKpbPage, "page", {image, instance, text}),
                      MakeKpbArea(kKpbArea, "shown", {MakeKpbElement(kKpbImage, "inside")})};
        host.Store("menus/user.kpb", MakeKelstPackage(user));

        Int32 result = -1;
        Package* second = host.Load("menus/user.kpb", &result);
        ASSERT_NE(second, nullptr) << ::testing::PrintToString(host.m_asserts.GetReports());
        Package* first = host.Load("menus/owner.kpb", &result);
        ASSERT_NE(first, nullptr);
        FontFamily* family = second->FindFontFamily(Id(KpbId("Sans")));
        ASSERT_NE(family, nullptr);
        Area* page = second->GetAreaById(Id(KpbId("page")));
        Image* picture = static_cast<Image*>(page->GetElement(0)->GetWidget());
        AreaInstance* shown = static_cast<AreaInstance*>(page->GetElement(1)->GetWidget());
        Material* tile = first->FindMaterial(Id(KpbId("tile")));
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(family->GetFont(), first->FindFont("Body"));
        EXPECT_NE(family->GetFont(), nullptr);
        EXPECT_EQ(picture->GetMaterial(), tile);
        EXPECT_EQ(shown->m_material, tile);
        FontFamily* serif = first->FindFontFamily(Id(KpbId("Serif")));
        ASSERT_NE(serif, nullptr);
        EXPECT_EQ(static_cast<Text*>(page->GetElement(2)->GetWidget())->m_fontFamily, serif);
        ShowPage(page);
        host.m_engine->UnloadPackage(second);
        host.m_engine->UnloadPackage(first);
    }
    host.m_engine.reset();
    FontServer::Destroy();
}

// A text and a rich text's font command of "user" draw with the family
// "Sans" of "owner" itself (not a family of their own on owner's font).
// Owner goes and comes back: both find owner's "Sans" again, as an image
// finds owner's material.
TEST(KelstEngineFamilyTest, AnotherPackagesFamilyIsFoundAgainAfterItsReload)
{
    EngineHost host;
    FontServer::Create();
    FontServer::Get()->SetFontFactory(new kelst_test::LoadableFontFactory);
    {
        KpbPackage owner = KpbMinimalPackage("owner");
        owner.fonts = {{kKpbPixmapFont, "body.fnt", std::nullopt, "Body"}};
        owner.fontFamilies = {{KpbId("Sans"), "Sans", {"Body", ""}}};
        host.Store("menus/owner.kpb", MakeKelstPackage(owner));
        KpbPackage user = KpbMinimalPackage("user");
        KpbElement plain = MakeKpbElement(kKpbText, "plain");
        plain.widget.text = u"Hello";
        plain.widget.fontFamily = {"Sans", "owner.kpb"};
        KpbElement rich = MakeKpbElement(kKpbRichText, "rich");
        KpbTextCommand font;
        font.type = 0;
        font.font = {"Sans", "owner.kpb"};
        rich.keyframes[0].state.commands = {font};
        user.areas = {MakeKpbArea(kKpbPage, "page", {plain, rich})};
        host.Store("menus/user.kpb", MakeKelstPackage(user));

        Int32 result = -1;
        Package* first = host.Load("menus/owner.kpb", &result);
        Package* second = host.Load("menus/user.kpb", &result);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr) << ::testing::PrintToString(host.m_asserts.GetReports());
        Area* page = second->GetAreaById(Id(KpbId("page")));
        Text* text = static_cast<Text*>(page->GetElement(0)->GetWidget());
        auto* state = static_cast<RichTextState*>(page->GetElement(1)->GetWidget()->GetCurrentState());
        ASSERT_NE(state, nullptr);
        ASSERT_EQ(state->GetCommandCount(), 1u);
        auto* command = static_cast<FontTextCommand*>(state->GetCommand(0));
        const auto families = [&] { return std::vector<FontFamily*>{text->m_fontFamily, command->m_fontFamily}; };
        ASSERT_EQ(families(), std::vector<FontFamily*>(2, first->FindFontFamily(Id(KpbId("Sans")))));
        ASSERT_NE(families()[0], nullptr);

        host.m_engine->UnloadPackage(first);
        EXPECT_EQ(families(), std::vector<FontFamily*>(2, nullptr));
        first = host.Load("menus/owner.kpb", &result);
        ASSERT_NE(first, nullptr);
        FontFamily* again = first->FindFontFamily(Id(KpbId("Sans")));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(families(), std::vector<FontFamily*>(2, again));
        ShowPage(page);
        host.m_engine->UnloadPackage(second);
        host.m_engine->UnloadPackage(first);
    }
    host.m_engine.reset();
    FontServer::Destroy();
}

// "user"'s list gives each item its own copy of "row", whose image, area
// instance and text are copied with it and draw with "owner"'s material
// and family. An item added while owner is away copies the names its
// original kept, so owner's next load gives the copy its material and
// family as it gives the original theirs.
TEST(KelstEngineFamilyTest, AWidgetCopiedWhileItsOwnerIsAwayFindsItsMaterialAndFamilyAtTheReload)
{
    EngineHost host;
    FontServer::Create();
    FontServer::Get()->SetFontFactory(new kelst_test::LoadableFontFactory);
    {
        KpbPackage owner = MenuPackage("owner");
        owner.fonts = {{kKpbPixmapFont, "body.fnt", std::nullopt, "Body"}};
        owner.fontFamilies = {{KpbId("Sans"), "Sans", {"Body", ""}}};
        host.Store("menus/owner.kpb", MakeKelstPackage(owner));
        KpbPackage user = MenuPackage("user");
        KpbElement image = MakeKpbElement(kKpbImage, "image");
        image.clone = 1;
        image.widget.material = KpbMaterialRef{KpbId("tile"), "owner.kpb"};
        KpbElement instance = MakeKpbElement(kKpbAreaInstance, "instance");
        instance.clone = 1;
        instance.widget.material = KpbMaterialRef{KpbId("tile"), "owner.kpb"};
        KpbElement text = MakeKpbElement(kKpbText, "text");
        text.clone = 1;
        text.widget.text = u"Hello";
        text.widget.fontFamily = {"Sans", "owner.kpb"};
        KpbElement list = MakeKpbElement(kKpbListBox, "list");
        list.widget.links[0] = KpbAreaLink{0, "user.kpb", KpbId("row"), false};
        user.areas = {MakeKpbArea(kKpbArea, "row", {image, instance, text}), MakeKpbArea(kKpbPage, "lists", {list})};
        host.Store("menus/user.kpb", MakeKelstPackage(user));

        Int32 result = -1;
        Package* first = host.Load("menus/owner.kpb", &result);
        Package* second = host.Load("menus/user.kpb", &result);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr) << ::testing::PrintToString(host.m_asserts.GetReports());
        Area* page = second->GetAreaById(Id(KpbId("lists")));
        ListBox* listBox = static_cast<ListBox*>(page->GetElement(0)->GetWidget());
        listBox->GetAreaLink(ListBox::ITEM_LINK).SetFlags(AreaLink::FLAG_DUPLICATE);

        host.m_engine->UnloadPackage(first);
        ASSERT_EQ(listBox->AddItem(u"a", 0), 0);
        Area* copy = second->GetAreaById(Id(KpbId(std::to_string(KpbId("row")) + "_copy")));
        Area* row = second->GetAreaById(Id(KpbId("row")));
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(copy->GetElementCount(), 3u);
        ASSERT_NE(copy->GetElement(0), row->GetElement(0)) << "the image is shared, not copied";
        const auto shown = [](const Area* area) {
            return std::make_tuple(static_cast<Image*>(area->GetElement(0)->GetWidget())->GetMaterial(),
                                   static_cast<AreaInstance*>(area->GetElement(1)->GetWidget())->m_material,
                                   static_cast<Text*>(area->GetElement(2)->GetWidget())->m_fontFamily);
        };
        EXPECT_EQ(shown(copy), std::make_tuple(nullptr, nullptr, nullptr));

        first = host.Load("menus/owner.kpb", &result);
        ASSERT_NE(first, nullptr);
        Material* tile = first->FindMaterial(Id(KpbId("tile")));
        FontFamily* sans = first->FindFontFamily(Id(KpbId("Sans")));
        ASSERT_TRUE(tile && sans);
        EXPECT_EQ(shown(row), std::make_tuple(tile, tile, sans));
        EXPECT_EQ(shown(copy), std::make_tuple(tile, tile, sans));
        ShowPage(page);
        listBox->Clear();
        host.m_engine->UnloadPackage(second);
        host.m_engine->UnloadPackage(first);
    }
    host.m_engine.reset();
    FontServer::Destroy();
}

TEST_F(KelstEngineTest, DestructionDeletesThePackagesAndTheSingletonsWithNothingLeft)
{
    m_host.Store("menus/base.kpb", MakeKelstPackage(MenuPackage("base")));
    Int32 result = -1;
    ASSERT_NE(m_host.Load("menus/base.kpb", &result), nullptr);
    ASSERT_NE(m_host.Load("menus/base.kpb", &result), nullptr);
    ASSERT_EQ(m_host.m_textures.m_created, 1);
    m_host.m_engine.reset();
    EXPECT_EQ(m_host.m_textures.m_destroyed, 1);
    EXPECT_FALSE(DisplayStack::Exists());
    EXPECT_FALSE(TimingStrategyManager::Exists());
    EXPECT_FALSE(StringServer::Exists());
    EXPECT_FALSE(DuplicateAreaManager::Exists());
    EXPECT_FALSE(MaterialManager::Exists());
    // The MaterialManager was found empty.
    EXPECT_TRUE(m_host.m_asserts.GetReports().empty());
}

// A package that links into the base package and copies its area, with
// a text, an action and a string table: a load that makes objects of most
// kinds, strings and copies.
KpbPackage LinkingPackage()
{
    KpbPackage user = KpbMinimalPackage("user");
    KpbElement instance = MakeKpbElement(kKpbAreaInstance, "show");
    instance.widget.links[0] = KpbAreaLink{0, "base.kpb", KpbId("main"), true};
    instance.widget.label = u"a label";
    KpbElement text = MakeKpbElement(kKpbText, "words");
    text.widget.text = u"some words to show";
    text.keyframes[0].actions.push_back(KpbAction{});
    user.areas = {MakeKpbArea(kKpbArea, "user", {instance, text})};
    user.stringTable = KpbStringTable{KpbId("strings"), {{KpbId("hello"), u"hello"}, {KpbId("bye"), u"bye"}}};
    return user;
}

// Memory running out at any block of a load, from the first the load asks
// for to the last: the load answers a package or a refusal, and a refusal
// leaves nothing behind (the bank, the package it links into and the
// library's blocks as they were) and the library serves the next load.
// Memory running out where the load can only throw is answered
// PACKAGE_NO_LOADER with "out of memory" reported.
TEST(KelstEngineMemoryTest, ALoadRefusedAnyOfItsBlocksLeavesNothingAndTheNextLoadIsServed)
{
    kelst_test::CountingAllocator memory;
    EngineHost host;
    KpbPackage base = MenuPackage("base", true);
    base.areas[0].elements[0].clone = 1;
    host.Store("menus/base.kpb", MakeKelstPackage(base));
    host.Store("menus/user.kpb", MakeKelstPackage(LinkingPackage()));
    Int32 result = -1;
    Package* basePackage = host.Load("menus/base.kpb", &result);
    ASSERT_NE(basePackage, nullptr);
    const UInt32 baseAreas = basePackage->GetAreaCount();
    // Once first: the bank and the library's tables keep the room they grew.
    Package* first = host.Load("menus/user.kpb", &result);
    ASSERT_NE(first, nullptr);
    host.m_engine->UnloadPackage(first);
    const size_t liveBefore = memory.GetLiveCount();
    const size_t allocsBefore = memory.GetAllocCount();
    Package* user = host.Load("menus/user.kpb", &result);
    ASSERT_NE(user, nullptr);
    ASSERT_EQ(basePackage->GetAreaCount(), baseAreas + 1);
    const size_t loadBlocks = memory.GetAllocCount() - allocsBefore;
    host.m_engine->UnloadPackage(user);
    ASSERT_EQ(memory.GetLiveCount(), liveBefore);

    kelst_test::CallLog log;
    kelst_test::RecordingRender render(&log);
    kelst_test::RecordingMatrixStack matrices(&log);
    int outOfMemory = 0;
    for (size_t n = 0; n < loadBlocks; ++n) {
        SCOPED_TRACE("refusing block " + std::to_string(n) + " of " + std::to_string(loadBlocks));
        host.m_asserts.Clear();
        result = -1;
        memory.RefuseFrom(long(n));
        Package* refused = host.Load("menus/user.kpb", &result);
        memory.Disarm();
        ASSERT_TRUE(memory.Refused());
        if (refused) {
            // A block the load could do without (a pool's chunk: the objects
            // come from the allocator instead); what it shows is whole.
            EXPECT_EQ(result, PACKAGE_LOADED);
            for (UInt32 i = 0; i < refused->GetAreaCount(); ++i)
                refused->GetArea(i)->Draw();
            host.m_engine->UnloadPackage(refused);
        } else {
            EXPECT_NE(result, PACKAGE_LOADED);
            if (result == PACKAGE_NO_LOADER) {
                ++outOfMemory;
                EXPECT_TRUE(host.m_asserts.Has("out of memory"));
            }
        }
        EXPECT_EQ(host.m_engine->GetPackageBank().size(), 1u);
        EXPECT_EQ(basePackage->GetAreaCount(), baseAreas);
        EXPECT_EQ(memory.GetLiveCount(), liveBefore);

        Package* again = host.Load("menus/user.kpb", &result);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(basePackage->GetAreaCount(), baseAreas + 1);
        host.m_engine->UnloadPackage(again);
        EXPECT_EQ(memory.GetLiveCount(), liveBefore);
    }
    EXPECT_GT(outOfMemory, 0);
}

// p1: page "B" whose default button pushes p1's page "Q" (layer 0) when it
// gets the focus; p2: pages "D" and "C" shown above B at layer 3. Unloading
// p2 gives B the focus again, whose push goes below where the departure's
// walk stands: no page of p2 may stay on the stack to be drawn.
TEST_F(KelstEngineTest, AFocusPushDuringAnUnloadLeavesNoPageOfThePackage)
{
    KpbPackage p1 = KpbMinimalPackage("p1");
    KpbElement go = MakeKpbElement(kKpbButtonInstance, "go");
    go.isDefault = 1;
    KpbHandler handler;
    handler.events[0] = {KpbAction{3, {0, "", KpbId("Q"), false}, 0, 1, 0}};
    go.handlers.push_back(handler);
    p1.areas = {MakeKpbArea(kKpbPage, "B", {go}), MakeKpbArea(kKpbPage, "Q", {MakeKpbElement(kKpbImage, "q")})};
    m_host.Store("menus/p1.kpb", MakeKelstPackage(p1));
    KpbPackage p2 = KpbMinimalPackage("p2");
    p2.areas = {MakeKpbArea(kKpbPage, "D", {MakeKpbElement(kKpbImage, "d")}),
                MakeKpbArea(kKpbPage, "C", {MakeKpbElement(kKpbImage, "c")})};
    m_host.Store("menus/p2.kpb", MakeKelstPackage(p2));
    Int32 result = -1;
    Package* first = m_host.Load("menus/p1.kpb", &result);
    Package* second = m_host.Load("menus/p2.kpb", &result);
    ASSERT_TRUE(first && second);
    Page* b = static_cast<Page*>(first->GetAreaById(Id(KpbId("B"))));
    Page* q = static_cast<Page*>(first->GetAreaById(Id(KpbId("Q"))));
    PageStack* stack = m_host.m_engine->GetPageStack();
    const bool wasSet = Engine::Exists();
    if (!wasSet)
        Engine::Set(m_host.m_engine.get());
    stack->Push(b, true, 0);
    b->SelectDefaultFocus();
    ASSERT_EQ(stack->GetPageCount(), 2u) << "the focus pushes Q";
    stack->Pop(false, 0);
    stack->Push(static_cast<Page*>(second->GetAreaById(Id(KpbId("D")))), false, 3);
    stack->Push(static_cast<Page*>(second->GetAreaById(Id(KpbId("C")))), false, 3);
    ASSERT_EQ(stack->GetPageCount(), 3u);

    m_host.m_engine->UnloadPackage(second);
    ASSERT_EQ(stack->GetPageCount(), 2u);
    EXPECT_EQ(stack->GetEntry(0).m_page, b);
    EXPECT_EQ(stack->GetEntry(1).m_page, q);
    char said[96];
    std::snprintf(said, sizeof said, "page 0x%08x left its page stack: its area went", KpbId("D"));
    EXPECT_TRUE(m_host.m_asserts.Has(said));
    kelst_test::CallLog log;
    kelst_test::RecordingRender render(&log);
    kelst_test::RecordingMatrixStack matrices(&log);
    stack->Update(40);
    stack->Draw();
    stack->Pop(true, INT8_MAX);
    if (!wasSet)
        Engine::Unset();
}


// Unloads a package when its page hears one of the events asked for (by
// default, that a page was pushed above it).
class UnloadingHandler : public PageHandler {
public:
    enum : unsigned {
        COVERED = 1,
        DEACTIVATED = 2,
        ACTIVATED = 4,
        UNCOVERED = 8,
        KEY_DOWN = 16,
        MOUSE_MOVE = 32,
        BEFORE_DRAW = 64,
        MOUSE_DOWN = 128,
    };
    bool OnCovered(Page*, Page*) override { return Unload(COVERED); }
    bool OnDeactivated(Page*) override { return Unload(DEACTIVATED); }
    bool OnActivated(Page*) override { return Unload(ACTIVATED); }
    bool OnUncovered(Page*, Page*) override { return Unload(UNCOVERED); }
    bool OnKeyDown(Page*, const KeyEvent*) override { return Unload(KEY_DOWN); }
    bool OnMouseMove(Page*, const MouseEvent*) override { return Unload(MOUSE_MOVE); }
    bool OnMouseDown(Page*, const MouseEvent*) override { return Unload(MOUSE_DOWN); }
    bool OnBeforeDraw(Page*) override { return Unload(BEFORE_DRAW); }
    bool Unload(unsigned event)
    {
        if (m_package && (m_events & event))
            m_engine->UnloadPackage(m_package);
        return false;
    }
    Engine* m_engine = nullptr;
    Package* m_package = nullptr;
    unsigned m_events = COVERED | DEACTIVATED;
};

// p1's page "U" on the stack unloads p2 when it hears of a push; p2's page
// "X" is pushed above it, by the stack itself or by p1's action. The tell
// frees X while it is being pushed: X must end on no stack, nothing may
// touch it after, and its leaving is said once.
TEST_F(KelstEngineTest, APageWhosePackageGoesWhileItIsPushedEndsOnNoStack)
{
    KpbPackage p1 = KpbMinimalPackage("p1");
    KpbElement go = MakeKpbElement(kKpbButtonInstance, "go");
    go.isDefault = 1;
    p1.areas = {MakeKpbArea(kKpbPage, "U", {MakeKpbElement(kKpbImage, "u")})};
    for (const std::uint8_t modal : {0, 1}) {
        KpbHandler handler;
        handler.events[0] = {KpbAction{3, {0, "p2.kpb", KpbId("X"), false}, 0, modal, 0}};
        go.handlers = {handler};
        p1.areas.push_back(MakeKpbArea(kKpbPage, modal ? "modal" : "plain", {go}));
    }
    m_host.Store("menus/p1.kpb", MakeKelstPackage(p1));
    KpbPackage p2 = KpbMinimalPackage("p2");
    KpbElement button = MakeKpbElement(kKpbButtonInstance, "b");
    button.isDefault = 1;
    p2.areas = {MakeKpbArea(kKpbPage, "X", {button})};
    m_host.Store("menus/p2.kpb", MakeKelstPackage(p2));
    Int32 result = -1;
    // Loaded again for each case, after the first: p1's links to X are
    // solved again then.
    Package* second = m_host.Load("menus/p2.kpb", &result);
    Package* first = m_host.Load("menus/p1.kpb", &result);
    ASSERT_TRUE(first && second);
    Page* u = static_cast<Page*>(first->GetAreaById(Id(KpbId("U"))));
    PageStack* stack = m_host.m_engine->GetPageStack();
    const bool wasSet = Engine::Exists();
    if (!wasSet)
        Engine::Set(m_host.m_engine.get());
    auto* unloader = new UnloadingHandler;
    unloader->m_engine = m_host.m_engine.get();
    u->AddHandler(RefPtr<PageHandler>(unloader));

    struct Case {
        const char* name;
        bool modal;
        const char* action;  // the p1 page whose default button pushes X
    };
    const Case cases[] = {
        {"covers U, pushed by the stack", false, nullptr},
        {"deactivates U, pushed by the stack", true, nullptr},
        {"covers U, pushed by an action", false, "plain"},
        {"deactivates U, pushed by an action", true, "modal"},
    };
    char said[96];
    std::snprintf(said, sizeof said, "page 0x%08x left its page stack: its area went", KpbId("X"));
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        if (!second)
            second = m_host.Load("menus/p2.kpb", &result);
        ASSERT_NE(second, nullptr);
        stack->Push(u, true, 0);
        unloader->m_package = second;
        m_host.m_asserts.Clear();
        bool pushed = false;
        if (test.action)
            static_cast<Page*>(first->GetAreaById(Id(KpbId(test.action))))->SelectDefaultFocus();
        else
            stack->Push(static_cast<Page*>(second->GetAreaById(Id(KpbId("X")))), test.modal, 0, &pushed);
        EXPECT_EQ(unloader->m_package, nullptr) << "U heard of the push";
        second = nullptr;
        EXPECT_FALSE(pushed);
        ASSERT_EQ(stack->GetPageCount(), 1u);
        EXPECT_EQ(stack->GetEntry(0).m_page, u);
        EXPECT_EQ(std::count_if(m_host.m_asserts.GetReports().begin(), m_host.m_asserts.GetReports().end(),
                                [&](const auto& report) { return report.m_expression == said; }),
                  1);
        kelst_test::CallLog log;
        kelst_test::RecordingRender render(&log);
        kelst_test::RecordingMatrixStack matrices(&log);
        stack->Update(40);
        stack->Draw();
        stack->Pop(true, INT8_MAX);
    }
    u->ClearHandlers();
    if (!wasSet)
        Engine::Unset();
}

// p2's page "X" (a default button, two handlers) unloads its own package
// from one of its handlers, reached through the stack or the page: the walk
// over its handlers and what the page and the stack do after it touch
// nothing of it, and X leaves the stack with one line.
TEST_F(KelstEngineTest, APageWhoseHandlerUnloadsItsOwnPackageIsTouchedNoMore)
{
    KpbPackage p1 = KpbMinimalPackage("p1");
    p1.areas = {MakeKpbArea(kKpbPage, "U", {MakeKpbElement(kKpbImage, "u")})};
    m_host.Store("menus/p1.kpb", MakeKelstPackage(p1));
    KpbPackage p2 = KpbMinimalPackage("p2");
    KpbElement button = MakeKpbElement(kKpbButtonInstance, "b");
    button.isDefault = 1;
    p2.areas = {MakeKpbArea(kKpbPage, "X", {button})};
    m_host.Store("menus/p2.kpb", MakeKelstPackage(p2));
    Int32 result = -1;
    Package* first = m_host.Load("menus/p1.kpb", &result);
    ASSERT_NE(first, nullptr);
    Page* u = static_cast<Page*>(first->GetAreaById(Id(KpbId("U"))));
    PageStack* stack = m_host.m_engine->GetPageStack();
    const bool wasSet = Engine::Exists();
    if (!wasSet)
        Engine::Set(m_host.m_engine.get());
    kelst_test::CallLog log;
    kelst_test::RecordingRender render(&log);
    kelst_test::RecordingMatrixStack matrices(&log);
    KeyEvent key;
    MouseEvent move;

    struct Case {
        const char* name;
        unsigned event;
        bool xBelow;  // X pushed under a non-modal U, else above it
        void (*act)(PageStack*, Page* x, const KeyEvent&, const MouseEvent&);
    };
    const Case cases[] = {
        {"activated by its push", UnloadingHandler::ACTIVATED, false, nullptr},
        {"deactivated by a pop", UnloadingHandler::DEACTIVATED, false,
         [](PageStack* s, Page*, const KeyEvent&, const MouseEvent&) { s->Pop(false, 0); }},
        {"covered by U's push", UnloadingHandler::COVERED, true, nullptr},
        {"uncovered by U's pop", UnloadingHandler::UNCOVERED, true,
         [](PageStack* s, Page*, const KeyEvent&, const MouseEvent&) { s->Pop(false, 0); }},
        {"a key routed by the stack", UnloadingHandler::KEY_DOWN, false,
         [](PageStack* s, Page*, const KeyEvent& k, const MouseEvent&) { s->HandleKeyDown(k); }},
        {"a pointer move routed by the stack", UnloadingHandler::MOUSE_MOVE, false,
         [](PageStack* s, Page*, const KeyEvent&, const MouseEvent& m) { s->HandleCursorMove(m); }},
        {"a press routed by the stack", UnloadingHandler::MOUSE_DOWN, false,
         [](PageStack* s, Page*, const KeyEvent&, const MouseEvent& m) { s->HandleCursorDown(m); }},
        {"drawn by the stack", UnloadingHandler::BEFORE_DRAW, false,
         [](PageStack* s, Page*, const KeyEvent&, const MouseEvent&) { s->Draw(); }},
    };
    char said[96];
    std::snprintf(said, sizeof said, "page 0x%08x left its page stack: its area went", KpbId("X"));
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Package* second = m_host.Load("menus/p2.kpb", &result);
        ASSERT_NE(second, nullptr);
        Page* x = static_cast<Page*>(second->GetAreaById(Id(KpbId("X"))));
        x->AddHandler(RefPtr<PageHandler>(new UnloadingHandler));
        auto* unloader = new UnloadingHandler;
        // Held here too: X's list goes with X.
        const RefPtr<PageHandler> held(unloader);
        unloader->m_engine = m_host.m_engine.get();
        unloader->m_events = test.event;
        x->AddHandler(held);
        if (test.xBelow) {
            stack->Push(x, true, 0);
            unloader->m_package = second;
            m_host.m_asserts.Clear();
            stack->Push(u, false, 0);
        } else {
            stack->Push(u, true, 0);
            if (test.act)
                stack->Push(x, false, 0);
            unloader->m_package = second;
            m_host.m_asserts.Clear();
            if (test.act)
                x->SelectDefaultFocus();
            else
                stack->Push(x, false, 0);
        }
        if (test.act)
            test.act(stack, x, key, move);
        ASSERT_EQ(unloader->m_package, nullptr) << "X's handler ran";
        for (UInt32 i = 0; i < stack->GetPageCount(); ++i)
            EXPECT_EQ(stack->GetEntry(i).m_page, u);
        EXPECT_TRUE(m_host.m_asserts.Has(said) || test.event == UnloadingHandler::DEACTIVATED);
        stack->Update(40);
        stack->Draw();
        stack->HandleKeyDown(key);
        stack->Pop(true, INT8_MAX);
    }
    if (!wasSet)
        Engine::Unset();
}

// Records the page each uncovering names as gone from above.
class UncoverRecorder : public PageHandler {
public:
    bool OnUncovered(Page*, Page* above) override
    {
        m_above.push_back(above);
        return false;
    }
    std::vector<Page*> m_above;
};

// p1's B (modal) and U, p2's X above them, all shown: X is popped, and U,
// uncovered first, unloads p2. B, uncovered after, hears of no page above
// it rather than of the freed X.
TEST_F(KelstEngineTest, APopWhoseUncoveringUnloadsThePoppedPageNamesNoPageAfter)
{
    KpbPackage p1 = KpbMinimalPackage("p1");
    p1.areas = {MakeKpbArea(kKpbPage, "B", {MakeKpbElement(kKpbImage, "b")}),
                MakeKpbArea(kKpbPage, "U", {MakeKpbElement(kKpbImage, "u")})};
    m_host.Store("menus/p1.kpb", MakeKelstPackage(p1));
    KpbPackage p2 = KpbMinimalPackage("p2");
    p2.areas = {MakeKpbArea(kKpbPage, "X", {MakeKpbElement(kKpbImage, "x")})};
    m_host.Store("menus/p2.kpb", MakeKelstPackage(p2));
    Int32 result = -1;
    Package* first = m_host.Load("menus/p1.kpb", &result);
    Package* second = m_host.Load("menus/p2.kpb", &result);
    ASSERT_TRUE(first && second);
    Page* b = static_cast<Page*>(first->GetAreaById(Id(KpbId("B"))));
    Page* u = static_cast<Page*>(first->GetAreaById(Id(KpbId("U"))));
    Page* x = static_cast<Page*>(second->GetAreaById(Id(KpbId("X"))));
    const RefPtr<UncoverRecorder> recorder(new UncoverRecorder);
    b->AddHandler(RefPtr<PageHandler>(recorder.GetPtr()));
    auto* unloader = new UnloadingHandler;
    unloader->m_engine = m_host.m_engine.get();
    unloader->m_events = UnloadingHandler::UNCOVERED;
    u->AddHandler(RefPtr<PageHandler>(unloader));
    PageStack* stack = m_host.m_engine->GetPageStack();
    stack->Push(b, true, 0);
    stack->Push(u, false, 0);
    stack->Push(x, false, 0);
    unloader->m_package = second;
    stack->Pop(false, 0);
    EXPECT_EQ(unloader->m_package, nullptr);
    EXPECT_EQ(recorder->m_above, std::vector<Page*>{nullptr});
    ASSERT_EQ(stack->GetPageCount(), 2u);
    stack->Pop(true, INT8_MAX);
    b->ClearHandlers();
    u->ClearHandlers();
}

}  // namespace

namespace {

// Counts a page's covers and activations; past a bound it breaks what would
// otherwise go on without end (pops every entry, or unloads a package), so
// that a fault shows as a failed figure rather than a hang.
class LoopBreaker : public PageHandler {
public:
    bool OnCovered(Page*, Page*) override
    {
        if (++m_covers == kBound)
            m_stack->Pop(true, INT8_MAX);
        return false;
    }
    bool OnActivated(Page*) override
    {
        if (++m_activations == kBound && m_package) {
            Package* going = m_package;
            m_package = nullptr;
            m_engine->UnloadPackage(going);
        }
        return false;
    }
    static constexpr int kBound = 200;
    PageStack* m_stack = nullptr;
    Engine* m_engine = nullptr;
    Package* m_package = nullptr;
    int m_covers = 0;
    int m_activations = 0;
};

// X's keyframe pushes a page onto the engine's stack while the stack updates:
// X itself (refused: it is there already), or Y, which starts with the next
// frame.
TEST_F(KelstEngineTest, AKeyframePushDuringAnUpdateEndsTheFrame)
{
    struct Case {
        const char* name;
        const char* pushed;
    };
    for (const Case& c : {Case{"itself", "X"}, Case{"another page", "Y"}}) {
        SCOPED_TRACE(c.name);
        KpbPackage p2 = KpbMinimalPackage("p2");
        KpbElement image = MakeKpbElement(kKpbImage, "i");
        KpbKeyframe k0;
        k0.frame = 0;
        KpbKeyframe k1;
        k1.frame = 1;
        k1.actions = {KpbAction{3, {0, "", KpbId(c.pushed), false}, 0, 0, 0}};
        KpbKeyframe k2;
        k2.frame = 5;
        image.keyframes = {k0, k1, k2};
        p2.areas = {MakeKpbArea(kKpbPage, "X", {image}), MakeKpbArea(kKpbPage, "Y", {MakeKpbElement(kKpbImage, "y")})};
        m_host.Store("menus/p2.kpb", MakeKelstPackage(p2));
        Int32 result = -1;
        Package* second = m_host.Load("menus/p2.kpb", &result);
        ASSERT_TRUE(second);
        if (!Engine::Exists())
            Engine::Set(m_host.m_engine.get());
        Page* x = static_cast<Page*>(second->GetAreaById(Id(KpbId("X"))));
        Page* y = static_cast<Page*>(second->GetAreaById(Id(KpbId("Y"))));
        PageStack* stack = m_host.m_engine->GetPageStack();
        const RefPtr<LoopBreaker> breaker(new LoopBreaker);
        breaker->m_stack = stack;
        x->AddHandler(RefPtr<PageHandler>(breaker.GetPtr()));
        stack->Push(x, true, 0);
        for (int f = 0; f < 10 && stack->GetPageCount() == 1; ++f)
            stack->Update(40);
        EXPECT_EQ(breaker->m_covers, c.pushed[0] == 'X' ? 0 : 1);
        ASSERT_EQ(stack->GetPageCount(), c.pushed[0] == 'X' ? 1u : 2u);
        EXPECT_EQ(stack->GetEntry(stack->GetPageCount() - 1).m_page, c.pushed[0] == 'X' ? x : y);
        // Pushed in this frame's update, Y has not been updated in it.
        EXPECT_EQ(y->GetTime(), 0u);
        m_host.m_engine->UnloadPackage(second);
        EXPECT_EQ(stack->GetPageCount(), 0u);
        Engine::Unset();
    }
}

// U's button pushes p2's X when it takes the focus, and U takes it again
// when uncovered: popping every page ends with the stack empty, X pushed
// only by the first selection.
TEST_F(KelstEngineTest, APopOfEveryPageEndsWhenAnUncoveredPagePushesOne)
{
    KpbPackage p1 = KpbMinimalPackage("p1");
    KpbElement go = MakeKpbElement(kKpbButtonInstance, "go");
    go.isDefault = 1;
    KpbHandler handler;
    handler.events[EVENT_SET_FOCUS] = {KpbAction{3, {0, "p2.kpb", KpbId("X"), false}, 0, 0, 0}};
    go.handlers = {handler};
    p1.areas = {MakeKpbArea(kKpbPage, "U", {go})};
    m_host.Store("menus/p1.kpb", MakeKelstPackage(p1));
    KpbPackage p2 = KpbMinimalPackage("p2");
    p2.areas = {MakeKpbArea(kKpbPage, "X", {MakeKpbElement(kKpbImage, "x")})};
    m_host.Store("menus/p2.kpb", MakeKelstPackage(p2));
    Int32 result = -1;
    Package* second = m_host.Load("menus/p2.kpb", &result);
    Package* first = m_host.Load("menus/p1.kpb", &result);
    ASSERT_TRUE(first && second);
    if (!Engine::Exists())
        Engine::Set(m_host.m_engine.get());
    Page* u = static_cast<Page*>(first->GetAreaById(Id(KpbId("U"))));
    Page* x = static_cast<Page*>(second->GetAreaById(Id(KpbId("X"))));
    PageStack* stack = m_host.m_engine->GetPageStack();
    const RefPtr<LoopBreaker> breaker(new LoopBreaker);
    breaker->m_engine = m_host.m_engine.get();
    breaker->m_package = second;
    x->AddHandler(RefPtr<PageHandler>(breaker.GetPtr()));
    stack->Push(u, true, 0);
    u->SelectDefaultFocus();
    ASSERT_EQ(stack->GetPageCount(), 2u);
    stack->Pop(true, INT8_MAX);
    EXPECT_EQ(breaker->m_activations, 1);
    EXPECT_EQ(stack->GetPageCount(), 0u);
    if (breaker->m_package)
        x->ClearHandlers();
    Engine::Unset();
}

}  // namespace

namespace {

// A host handler on a focusable that unloads a package on a key.
class KeyUnloader : public EventHandler {
public:
    bool OnKeyDown(Element*, const KeyEvent*) override
    {
        if (Package* package = m_package) {
            m_package = nullptr;
            m_engine->UnloadPackage(package);
        }
        return m_answer;
    }
    Engine* m_engine = nullptr;
    Package* m_package = nullptr;
    bool m_answer = false;
};

// X's package is unloaded from inside a walk over X's elements: by a host
// handler of its button on a key, whatever it answers, or by X's page
// handler as the button's key action or an image's keyframe action pops X.
// Nothing of X is touched after, and the stack goes on without it.
TEST_F(KelstEngineTest, AnElementWhoseHandlerOrActionUnloadsItsPackageIsTouchedNoMore)
{
    enum class Via { HOST_HANDLER_FALSE, HOST_HANDLER_TRUE, KEY_ACTION, KEYFRAME_ACTION };
    struct Case {
        const char* name;
        Via via;
    };
    const Case cases[] = {
        {"host handler answering false", Via::HOST_HANDLER_FALSE},
        {"host handler answering true", Via::HOST_HANDLER_TRUE},
        {"key action popping the page", Via::KEY_ACTION},
        {"keyframe action popping the page", Via::KEYFRAME_ACTION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool byData = c.via == Via::KEY_ACTION || c.via == Via::KEYFRAME_ACTION;
        KpbPackage p2 = KpbMinimalPackage("p2");
        KpbElement button = MakeKpbElement(kKpbButtonInstance, "b");
        button.isDefault = 1;
        KpbElement image = MakeKpbElement(kKpbImage, "i");
        if (c.via == Via::KEY_ACTION) {
            KpbHandler handler;
            handler.events[EVENT_KEY_DOWN] = {KpbAction{4, {}, 0, 0, 0}};
            button.handlers = {handler};
        }
        if (c.via == Via::KEYFRAME_ACTION) {
            KpbKeyframe k0;
            k0.frame = 0;
            KpbKeyframe k1;
            k1.frame = 1;
            k1.actions = {KpbAction{4, {}, 0, 0, 0}};
            KpbKeyframe k2;
            k2.frame = 5;
            image.keyframes = {k0, k1, k2};
        }
        p2.areas = {MakeKpbArea(kKpbPage, "X", {image, button})};
        m_host.Store("menus/p2.kpb", MakeKelstPackage(p2));
        KpbPackage p1 = KpbMinimalPackage("p1");
        p1.areas = {MakeKpbArea(kKpbPage, "U", {MakeKpbElement(kKpbImage, "u")})};
        m_host.Store("menus/p1.kpb", MakeKelstPackage(p1));
        Int32 result = -1;
        Package* first = m_host.Load("menus/p1.kpb", &result);
        Package* second = m_host.Load("menus/p2.kpb", &result);
        ASSERT_TRUE(first && second);
        if (!Engine::Exists())
            Engine::Set(m_host.m_engine.get());
        const UInt32 banked = m_host.m_engine->GetPackageBank().size();
        Page* u = static_cast<Page*>(first->GetAreaById(Id(KpbId("U"))));
        Page* x = static_cast<Page*>(second->GetAreaById(Id(KpbId("X"))));
        auto* unloader = new UnloadingHandler;
        const RefPtr<PageHandler> pageHandler(unloader);
        const RefPtr<KeyUnloader> keyHandler(new KeyUnloader);
        keyHandler->m_engine = m_host.m_engine.get();
        keyHandler->m_answer = c.via == Via::HOST_HANDLER_TRUE;
        if (byData) {
            unloader->m_engine = m_host.m_engine.get();
            unloader->m_events = UnloadingHandler::DEACTIVATED;
            x->AddHandler(pageHandler);
        } else {
            Focusable* b = static_cast<Focusable*>(x->GetElement(1));
            ASSERT_TRUE(b && b->IsKindOf(ElementType::FOCUSABLE));
            b->AddEventHandler(RefPtr<EventHandler>(keyHandler.GetPtr()));
        }
        PageStack* stack = m_host.m_engine->GetPageStack();
        kelst_test::CallLog log;
        kelst_test::RecordingRender render(&log);
        kelst_test::RecordingMatrixStack matrices(&log);
        KeyEvent key;
        key.m_key = 13;
        stack->Push(u, true, 0);
        stack->Push(x, false, 0);
        x->SelectDefaultFocus();
        unloader->m_package = byData ? second : nullptr;
        keyHandler->m_package = byData ? nullptr : second;
        if (c.via == Via::KEYFRAME_ACTION)
            for (int f = 0; f < 10 && stack->GetPageCount() == 2; ++f)
                stack->Update(40);
        else
            stack->HandleKeyDown(key);
        EXPECT_EQ(m_host.m_engine->GetPackageBank().size(), banked - 1) << "the package went";
        ASSERT_EQ(stack->GetPageCount(), 1u);
        EXPECT_EQ(stack->GetEntry(0).m_page, u);
        stack->Update(40);
        stack->Draw();
        stack->HandleKeyDown(key);
        stack->Pop(true, INT8_MAX);
        m_host.m_engine->UnloadPackage(first);
        Engine::Unset();
    }
}

}  // namespace
