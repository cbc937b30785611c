#include "engine/graphicdxkit/guinterface/gui_menu_engine.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/binaryloadvisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/interpolationtables.h"
#include "ExternLibs/kelst/Include/Common/kelst/keymapper.h"
#include "ExternLibs/kelst/Include/Common/kelst/linksolvervisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/memory.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/guinterface/gui_commands.h"
#include "engine/graphicdxkit/guinterface/gui_draw.h"
#include "engine/graphicdxkit/guinterface/gui_events.h"
#include "engine/graphicdxkit/guinterface/gui_file_key.h"
#include "engine/graphicdxkit/guinterface/gui_file_reader.h"
#include "engine/graphicdxkit/guinterface/gui_frame.h"
#include "engine/graphicdxkit/guinterface/gui_menus.h"
#include "engine/graphicdxkit/guinterface/gui_pooled_objects.h"
#include "engine/graphicdxkit/guinterface/gui_script_services.h"
#include "trov/core/trov_log.h"

namespace {

// What the game keeps of menu areas, elements and pages past a call lets go
// where the library lets go of its own: a copy can go while its package
// stays, so nothing waits for a package's unload.
void ForgetDeparting(const kelst::Departure& roDeparture)
{
    GUI_fn_vForgetDepartingImages(roDeparture);
    GUI_fn_vForgetDepartingTraced(roDeparture);
    GUI_fn_vForgetFontRequestsOf(roDeparture.GetPackage());
}

GUI_cl_MenuEngine* g_poEngine = nullptr;

// The keys of the running preload, kept here: the caller's array need not
// outlive the chain of completions that walks it. A new preload starts a
// new generation, and completions of an older one stop.
std::vector<BIG_Key> g_aulPreloadKeys;
u32 g_ulPreloadGeneration = 0;

bool IsListed(BIG_Key ulKey)
{
    const GUI_st_PackageEntry* pstEntry = g_poEngine ? g_poEngine->roGetPackages().pstFindKey(ulKey) : nullptr;
    return pstEntry && pstEntry->lIndex != -1;
}

// Points the shared source at the entry the loader hands the callback.
void OpenSharedSource(s32 lIndex)
{
    GUI_st_MemorySource& stSource = GUI_fn_rstMemorySource();
    stSource.ulKeyLoading = BIG_fn_ulIndexToKey(lIndex);
    const u32 ulSize = BIG_fn_ulOpenEntry(lIndex);
    const LOA_st_LoadBuffer* pstBuffer = BIG_fn_pGetLoadBuffer();
    stSource.pData = ulSize && pstBuffer ? pstBuffer->m_pData : nullptr;
    stSource.ulSize = stSource.pData ? ulSize : 0;
    stSource.ulPosition = 0;
}

// A synchronous reader asked for the entry: it gets its own copy, which
// the big file records as the entry's object until the reader closes.
void* CopyEntryForReader(s32 lIndex, void* pData)
{
    GUI_cl_FileReader* poReader = GUI_fn_poFindFileReader(pData);
    if (!poReader)
        return nullptr;
    const u32 ulSize = BIG_fn_ulOpenEntry(lIndex);
    const LOA_st_LoadBuffer* pstBuffer = BIG_fn_pGetLoadBuffer();
    if (!ulSize || !pstBuffer || !pstBuffer->m_pData || !poReader->bTakeCopy(pstBuffer->m_pData, ulSize))
        return nullptr;
    return const_cast<u8*>(poReader->pGetData());
}

void OnRequestedPackage(u32 ulKey, u32, u32, u32)
{
    BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    const s32 lIndex = BIG_fn_lKeyToIndex(ulKey);
    if (poKeys && lIndex >= 0)
        poKeys->bForgetIndex(lIndex);
}

void RequestPreloadKey(u32 ulPosition);

void OnPreloadedPackage(u32 ulNext, u32 ulGeneration, u32, u32)
{
    if (ulGeneration != g_ulPreloadGeneration || GUI_fn_bIsSynchronousLoad() || ulNext >= g_aulPreloadKeys.size())
        return;
    RequestPreloadKey(ulNext);
}

void RequestPreloadKey(u32 ulPosition)
{
    LOA_fn_vSetRequestNotify(&OnPreloadedPackage, 1, ulPosition + 1, g_ulPreloadGeneration, 0, 0);
    LOA_fn_bRequestKey(g_aulPreloadKeys[ulPosition], 1, nullptr);
}

}  // namespace

GUI_cl_MenuEngine::GUI_cl_MenuEngine()
{
    kelst::SetAssertManager(&m_oAssertManager);
    kelst::Factory::CreateSingleton(new kelst::PackageFactory, new kelst::AreaFactory, new kelst::ElementFactory,
                                    new kelst::KeyframeFactory, new kelst::StateFactory, new GUI_cl_WidgetFactory,
                                    new GUI_cl_VisitorFactory, new kelst::ActionFactory, new kelst::SerializerFactory,
                                    new kelst::TextCommandFactory, new kelst::StringFactory,
                                    new kelst::LoadingPostProcessFactory);
    kelst::InterpolationTables::Create();
    kelst::FontServer::Create();
    if (kelst::FontServer::Exists())
        kelst::FontServer::Get()->SetFontFactory(new GUI_cl_FontFactory);
    kelst::FileFactory::Set(&m_oFileFactory);
    kelst::Render::Set(&m_oRender);
    kelst::MatrixStack::Set(&m_oMatrixStack);
    kelst::KeyMapper::Set(&m_oKeyMapper);
    GUI_fn_vClearMenuEvents(false);
}

GUI_cl_MenuEngine::~GUI_cl_MenuEngine()
{
    lCloseAll(false);
    GUI_fn_vClearMenuEvents(false);
    m_poEventRecorder.Reset();
    m_poDrawRecorder.Reset();
    m_poPageRecorder.Reset();
    kelst::Factory::DestroySingleton();
    kelst::InterpolationTables::Destroy();
    kelst::FontServer::Destroy();
    kelst::FileFactory::Unset();
    kelst::Render::Unset();
    kelst::KeyMapper::Unset();
    kelst::MatrixStack::Unset();
    m_oPackages.vClear();
    if (kelst::GetAssertManager() == &m_oAssertManager)
        kelst::SetAssertManager(nullptr);
}

kelst::PageStack* GUI_cl_MenuEngine::poGetDisplayStack(u32 ulStack)
{
    if (ulStack == 0)
        return GetPageStack();
    return ulStack < C_ulDisplayStackCount ? &m_aoDisplayStacks[ulStack - 1] : nullptr;
}

kelst::PageStack* GUI_cl_MenuEngine::poGetInputStack(u32 ulStack)
{
    return ulStack < C_ulInputStackCount ? &m_aoInputStacks[ulStack] : nullptr;
}

s32 GUI_cl_MenuEngine::lLoadPackageByKey(BIG_Key ulKey, bool bPreloaded)
{
    // Index 63 is the failure mark: a 64th package could not be named.
    if (!m_oPackages.bHasFreeIndex()) {
        Trov::LogF(Trov::LogError, "kova: menu package %08x refused: 63 packages are listed\n", ulKey);
        return -1;
    }
    if (!bPreloaded) {
        // "Synchronous Kelst loading !!!" — the package belongs in its
        // world's list; it is read at once all the same, and said nowhere.
        LOA_fn_vWaitForAllLoads();
        GUI_fn_vSetSynchronousLoad(true);
    }
    GUI_cl_FileKey oKey;
    oKey.vSetKey(ulKey);
    m_oAssertManager.vForget();
    kelst::Int32 lResult = kelst::PACKAGE_NO_LOADER;
    kelst::Package* poPackage = LoadPackageSimple(&oKey, &lResult);
    if (!bPreloaded)
        LOA_fn_vWaitForAllLoads();
    GUI_fn_vSetSynchronousLoad(false);
    if (!poPackage) {
        const char* szLast = m_oAssertManager.szLast();
        Trov::LogF(Trov::LogError, "kova: menu package %08x refused: %s (result %d); last library report: %s\n", ulKey,
                   GUI_fn_szPackageResult(lResult), int(lResult), szLast[0] ? szLast : "none");
        return -1;
    }
    const kelst::String oFileName = kelst::String("\\") + poPackage->GetName() + ".kpb";
    poPackage->SetFileName(oFileName.c_str());
    // The load solved again what named the key; the other packages name
    // this one by its file, so what an unload of it detached is found now.
    RelinkTo(poPackage);
    const s32 lIndex = m_oPackages.lAdd(ulKey, poPackage);
    // A line of the log, as each page pushed and popped is.
    Trov::LogF(Trov::LogInfo, "kova: menu package %08x \"%s\" loaded by key: index %d\n", ulKey,
               poPackage->GetName().c_str(), lIndex);
    return lIndex;
}

void GUI_cl_MenuEngine::UnloadPackage(kelst::Package*& poPackage)
{
    if (!poPackage || !m_oPackages.bRemove(poPackage))
        return;
    kelst::Engine::UnloadPackage(poPackage);
}

s32 GUI_cl_MenuEngine::lCloseAll(bool bUnload)
{
    s32 lClosed = 0;
    // Pops at or below layer 0 would leave a page of a higher layer on the
    // stack for ever: those go too.
    auto Empty = [&lClosed](kelst::PageStack* poStack) {
        while (poStack->GetPageCount() != 0) {
            const u32 ulBefore = poStack->GetPageCount();
            poStack->Pop(true, 0);
            if (poStack->GetPageCount() == ulBefore)
                poStack->Pop(true, INT8_MAX);
            if (poStack->GetPageCount() >= ulBefore)
                break;
            lClosed += static_cast<s32>(ulBefore - poStack->GetPageCount());
        }
    };
    for (u32 i = 0; i < C_ulDisplayStackCount; ++i)
        Empty(poGetDisplayStack(i));
    for (u32 i = 0; i < C_ulInputStackCount; ++i)
        Empty(poGetInputStack(i));
    if (bUnload) {
        // A package in the bank that the list does not hold (loaded by the
        // library itself) goes too, or the bank would never empty.
        while (!GetPackageBank().empty()) {
            kelst::Package* poPackage = GetPackageBank()[0];
            m_oPackages.bRemove(poPackage);
            kelst::Engine::UnloadPackage(poPackage);
        }
        m_oPackages.vClear();
    }
    return lClosed;
}

GUI_cl_MenuEngine* GUI_fn_poGetMenuEngine()
{
    return g_poEngine;
}

u32 GUI_fn_ulGetPackageRef(BIG_Key ulKey, bool bPreloaded)
{
    if (!g_poEngine)
        return GUI_C_ulFailedPackageRef;
    const GUI_st_PackageEntry* pstEntry = g_poEngine->roGetPackages().pstFindKey(ulKey);
    s32 lIndex = pstEntry ? pstEntry->lIndex : -1;
    if (lIndex == -1)
        lIndex = g_poEngine->lLoadPackageByKey(ulKey, bPreloaded);
    return lIndex < 0 ? GUI_C_ulFailedPackageRef : static_cast<u32>(lIndex) << GUI_C_ulPackageRefShift;
}

kelst::Package* GUI_fn_poGetPackageOfId(u32 ulRef)
{
    return g_poEngine ? g_poEngine->roGetPackages().poPackageOfRef(ulRef) : nullptr;
}

void GUI_fn_vRequestPackage(BIG_Key ulKey)
{
    if (IsListed(ulKey))
        return;
    LOA_fn_vSetRequestNotify(&OnRequestedPackage, 1, ulKey, 0, 0, 0);
    LOA_fn_bRequestKey(ulKey, 0, nullptr);
}

void GUI_fn_vPreloadPackages(u32 ulCount, const BIG_Key* pulKeys)
{
    u32 ulFirst = 0;
    while (ulFirst < ulCount && IsListed(pulKeys[ulFirst]))
        ++ulFirst;
    if (ulFirst >= ulCount)
        return;
    g_aulPreloadKeys.assign(pulKeys + ulFirst, pulKeys + ulCount);
    ++g_ulPreloadGeneration;
    RequestPreloadKey(0);
}

void* GUI_fn_pLoadPackageCallback(s32 lIndex, void* pData, u32, u32)
{
    if (GUI_fn_bIsSynchronousLoad() && pData)
        return CopyEntryForReader(lIndex, pData);
    OpenSharedSource(lIndex);
    GUI_fn_ulGetPackageRef(BIG_fn_ulIndexToKey(lIndex), true);
    // Whatever the load did, nothing is left pointing at the entry's bytes.
    GUI_fn_rstMemorySource() = GUI_st_MemorySource{};
    // The package list holds the package. The big file records nothing for
    // the entry: a package is not a counted record (a request with a
    // reference would count into its first word), and a record would outlive
    // an unloaded package.
    return nullptr;
}

void* GUI_fn_pLoadFontCallback(s32 lIndex, void* pData, u32, u32)
{
    if (GUI_fn_bIsSynchronousLoad())
        return pData ? CopyEntryForReader(lIndex, pData) : nullptr;
    // A request is listed only while its font lives: one whose font went, or
    // whose menus closed, while its file was on its way is not read.
    const std::unique_ptr<GUI_st_FontRequest> poRequest = GUI_fn_poTakeFontRequest(pData);
    if (!poRequest)
        return nullptr;
    // Every package that went, unloaded or refused at its load, was
    // forgotten at its departure; only a package of the bank is handed on
    // all the same.
    kelst::Package* poPackage = poRequest->m_poPackage;
    if (poPackage && g_poEngine) {
        bool bLoaded = false;
        for (const kelst::Package* poLoaded : g_poEngine->GetPackageBank())
            bLoaded = bLoaded || poLoaded == poPackage;
        poPackage = bLoaded ? poPackage : nullptr;
    }
    OpenSharedSource(lIndex);
    GUI_cl_FileKey oKey;
    oKey.vSetKey(BIG_fn_ulIndexToKey(lIndex));
    poRequest->m_poFont->kelst::PixmapFont::Load(&oKey, poRequest->m_oName.c_str(), poPackage);
    GUI_fn_rstMemorySource() = GUI_st_MemorySource{};
    // The font server holds the font; as for packages, the big file keeps no
    // record of it.
    return nullptr;
}

void GUI_fn_vInitMenus()
{
    if (g_poEngine)
        return;
    kelst::SetMemoryCalls({&GUI_fn_pKelstAlloc, &GUI_fn_vKelstFree});
    GUI_fn_rstMemorySource() = GUI_st_MemorySource{};
    GUI_fn_vSetSynchronousLoad(false);
    g_aulPreloadKeys.clear();
    g_poEngine = new GUI_cl_MenuEngine;
    kelst::Engine::Set(g_poEngine);
    kelst::SetDepartureHook(&ForgetDeparting);
    LOA_fn_lRegisterType(&GUI_fn_pLoadPackageCallback, GUI_C_uwTypeMenuPackageOld);
    LOA_fn_lRegisterType(&GUI_fn_pLoadPackageCallback, GUI_C_uwTypeMenuPackage);
    LOA_fn_lRegisterType(&GUI_fn_pLoadFontCallback, GUI_C_uwTypeMenuFont);
    GUI_fn_vCreateMenuCommands();
    GUI_fn_vResetMenuInput();
    GUI_fn_vResetMenuTrace();
}

void GUI_fn_vCloseMenus()
{
    // Fonts still waiting for their files are not read any more; a callback
    // that arrives later finds nothing.
    GUI_fn_vFreeFontRequests();
    GUI_fn_vCloseVertexBuffers();
    // The images still hold what scripts put into them.
    GUI_fn_vReleaseImageTextures();
    if (g_poEngine) {
        kelst::Engine::Unset();
        delete g_poEngine;
        g_poEngine = nullptr;
        kelst::SetDepartureHook(nullptr);
    }
    g_aulPreloadKeys.clear();
    g_aulPreloadKeys.shrink_to_fit();
    GUI_fn_vFreeMenuCommands();
    GUI_fn_vClearMenuEvents(true);
    GUI_fn_vTrimObjectPools();
    kelst::SetMemoryCalls({nullptr, nullptr});
}

s32 GUI_fn_lCloseAllMenus(s32 lMode)
{
    return g_poEngine ? g_poEngine->lCloseAll(lMode != 0) : 0;
}

void GUI_fn_vLoadWorldMenus(u16 uwCount, const u32* pulKeys)
{
    GUI_fn_vPreloadPackages(uwCount, pulKeys);
}

u16* GUI_fn_puwGetMenuScreenSize()
{
    return g_poEngine ? g_poEngine->puwGetScreenSize() : nullptr;
}
