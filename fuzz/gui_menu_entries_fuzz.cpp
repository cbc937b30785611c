// Arbitrary bytes as the big-file entries of the game's menus: a menu
// package under both package types and a pixmap font, read through the
// loader's callbacks the ways the game reads them (with a world, at once for
// a script, a font a package names), the first page of what loaded pushed
// and run for a frame, then every menu closed. Every entry must end in a
// package or a refusal, and the menus must give back every block of the
// menu library they took.
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/guinterface/gui_commands.h"
#include "engine/graphicdxkit/guinterface/gui_file_key.h"
#include "engine/graphicdxkit/guinterface/gui_host.h"
#include "engine/graphicdxkit/guinterface/gui_menu_engine.h"
#include "engine/graphicdxkit/guinterface/gui_menus.h"
#include "fuzz/fuzz_drive.h"
#include "tools/lib/kelst_font_writer.h"
#include "tools/lib/kelst_package_writer.h"

namespace {

// The fuzzed bytes stand under each of these keys.
constexpr BIG_Key kWorldPackage = 0x1000;   // loaded with a world
constexpr BIG_Key kScriptPackage = 0x1001;  // asked for at once by a script
constexpr BIG_Key kOldPackage = 0x1002;     // the type the library refuses
constexpr BIG_Key kFont = 0x1003;
// A package whose shared font is the fuzzed one and whose font section
// registers a well-formed font as "Held": a family's font is looked up among
// the registered fonts only, so a fuzzed page's family can name that one. Its
// one area "held" is there for a fuzzed page's links to reach.
constexpr BIG_Key kFontUser = 0x2000;
constexpr BIG_Key kHeldFont = 0x2001;

KovaTools::Bytes Archive(const uint8_t* data, size_t size)
{
    const KovaTools::Bytes entry = KovaTools::MakeEntry(KovaTools::Bytes(data, data + size));
    KovaTools::KpbPackage fontUser = KovaTools::KpbMinimalPackage("fontuser");
    KovaTools::KpbSharedFont font;
    font.name = "Fuzzed";
    font.file = "    1003";
    fontUser.sharedFonts.push_back(font);
    fontUser.fonts = {{KovaTools::kKpbPixmapFont, "    2001", std::nullopt, "Held"}};
    KovaTools::KpbArea area;
    area.id = KovaTools::KpbId("held");
    fontUser.areas = {area};
    KovaTools::KfnFont held;
    held.name = "Held";
    held.glyphs.resize(1);
    held.glyphs[0].code = 'a';
    held.glyphs[0].advance = 4;
    held.blocks[0] = KovaTools::MakeKfnBlock('a', 'a', 0);

    KovaTools::BigFileWriter w;
    w.Add(kWorldPackage, GUI_C_uwTypeMenuPackage, entry);
    w.Add(kScriptPackage, GUI_C_uwTypeMenuPackage, entry);
    w.Add(kOldPackage, GUI_C_uwTypeMenuPackageOld, entry);
    w.Add(kFont, GUI_C_uwTypeMenuFont, entry);
    w.Add(kFontUser, GUI_C_uwTypeMenuPackage, KovaTools::MakeEntry(KovaTools::MakeKelstPackage(fontUser)));
    w.Add(kHeldFont, GUI_C_uwTypeMenuFont, KovaTools::MakeEntry(KovaTools::MakeKelstFont(held)));
    return w.Build();
}

// Pushes the package's first page on stack 0 as a script would, then runs
// one frame of the menus.
void RunFirstPage(u32 ulRef)
{
    kelst::Package* poPackage = GUI_fn_poGetPackageOfId(ulRef);
    if (!poPackage)
        return;
    for (kelst::UInt32 i = 0; i < poPackage->GetAreaCount(); ++i) {
        kelst::Area* poArea = poPackage->GetArea(i);
        if (!poArea->IsExactType(kelst::AreaType::PAGE))
            continue;
        GUI_st_MenuCommand* pstPush = GUI_fn_pNewMenuCommand();
        pstPush->m_ulKind = GUI_e_CommandPushPage;
        pstPush->m_pElement = poArea;
        pstPush->m_bModalOrPopAll = 1;
        GUI_fn_vUpdateMenus(1.0f / 30.0f);
        return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static FuzzDrive drive("kova-gui-entries-fuzz");
    const s32 lBlocks = GUI_fn_lKelstBlockCount();
    // As the graphics start-up does, before the big file is read.
    GUI_fn_vInitMenus();
    if (drive.OpenArchive(Archive(data, size))) {
        // First, so that what the fuzzed package names of it is found
        // while that one loads.
        FuzzOutcome("font user package", GUI_fn_ulGetPackageRef(kFontUser, false) != GUI_C_ulFailedPackageRef);
        // The loader keeps no pointer for a package (the menus list it), so
        // what each load came to is the menus' answer: listed or refused
        // with the line they log.
        void* pSlot = nullptr;
        LOA_fn_pGetLoader()->bLoadIndex(BIG_fn_lKeyToIndex(kWorldPackage), 1, nullptr, &pSlot);
        LOA_fn_vWaitForAllLoads();
        const u32 ulWorld = GUI_fn_ulGetPackageRef(kWorldPackage, true);
        FuzzOutcome("world package", ulWorld != GUI_C_ulFailedPackageRef);
        RunFirstPage(ulWorld);
        const u32 ulScript = GUI_fn_ulGetPackageRef(kScriptPackage, false);
        FuzzOutcome("script package", ulScript != GUI_C_ulFailedPackageRef);
        RunFirstPage(ulScript);
        FuzzOutcome("old-type package", GUI_fn_ulGetPackageRef(kOldPackage, false) != GUI_C_ulFailedPackageRef);
        LOA_fn_vWaitForAllLoads();
    }
    GUI_fn_vCloseMenus();
    FuzzDrive::CloseArchive();
    if (GUI_fn_lKelstBlockCount() != lBlocks)
        std::abort();
    return 0;
}
