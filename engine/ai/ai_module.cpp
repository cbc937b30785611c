#include "engine/ai/ai_module.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_core.h"
#include "ExternLibs/OnlineServices/Modules/Tracking/Src/Generic/os_tracking.h"
#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_checked_functions.h"
#include "engine/ai/ai_condition_waits.h"
#include "engine/ai/ai_context.h"
#include "engine/ai/ai_events.h"
#include "engine/ai/ai_function_table.h"
#include "engine/ai/ai_messages.h"
#include "engine/ai/ai_module_check.h"
#include "engine/ai/ai_model.h"
#include "engine/ai/ai_object.h"
#include "engine/ai/ai_object_lists.h"
#include "engine/ai/ai_persistent.h"
#include "engine/ai/ai_requests.h"
#include "engine/ai/ai_resources.h"
#include "platform/base/plt_regular_file.h"
#include "engine/ai/ai_services.h"
#include "engine/ai/ai_string_pool.h"
#include "engine/ai/ai_text_read.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_paths.h"
#include "engine/foundation/loa_loader.h"
#include "platform/win32/win32_process.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

u8 AI_g_ucCompiledMode = 0;

namespace {

// The module holder: one, made at AI start. Its flag bytes live in the arena
// so their addresses fit the boot block's cells.
struct ModuleHolder {
    HMODULE m_hModule;
    AI_tdpfnBootDLL m_pfnEntry;
    u8 m_ucLetter;
    u8 m_ucFlag;      // the module's to use; the engine never reads it
    u8 m_ucBootFlag;  // cleared after every load attempt; never read
    AI_cl_ModuleInterface* m_poInterface;
};

ModuleHolder* s_pstHolder = nullptr;
u8 s_ucFound = 0;
char s_szFolder[AI_C_ulModulePathSize];

// The game's identifier with the online services.
constexpr const char* kApplicationId = "7a3c0e5b91d24f68a0b7c4e2d9f1635b";

u32 CreateCore(const Trov::String& oId, const Trov::String& oLocale, void* pLog)
{
    return Os::Core::create(oId, oLocale, pLog);
}
bool CreateTracking()
{
    return Os::Tracking::Tag::create() == Os::CoreResult::SUCCESS;
}
void DestroyCore()
{
    Os::Core::destroy();
}
constexpr AI_st_OnlineSeam kOnlineClient{&CreateCore, &CreateTracking, &DestroyCore};
const AI_st_OnlineSeam* s_pstOnline = &kOnlineClient;
void (*s_pfnFunctionsClose)() = nullptr;

struct ModuleName {
    const char* m_szName;
    s32 m_lResult;
    u8 m_ucLetter;
};
constexpr ModuleName kNames[] = {
    {"AI_PC_F.DLL", AI_C_lModuleF, 'f'},
    {"AI_PC_R.DLL", AI_C_lModuleR, 'r'},
    {"AI_PC_D.DLL", AI_C_lModuleD, 'd'},
};

void ClearHolder()
{
    if (s_pstHolder)
        std::memset(static_cast<void*>(s_pstHolder), 0, sizeof *s_pstHolder);
}

void ClearModule(ModuleHolder* h)
{
    h->m_hModule = nullptr;
    h->m_pfnEntry = nullptr;
    h->m_ucLetter = 0;
}

// Finds the file again, loads it and looks its entry up; on failure nothing
// is kept. The loader's description of the failure is worth a line, not a
// message: the game goes on interpreted.
bool LoadModule(ModuleHolder* h)
{
    char szPath[AI_C_ulModulePathSize];
    const s32 lFound = AI_fn_lFindAIDll(szPath);
    ClearModule(h);
    if (lFound == AI_C_lNoModule)
        return false;
    for (const ModuleName& n : kNames)
        if (n.m_lResult == lFound)
            h->m_ucLetter = n.m_ucLetter;
    // The private copy is mapped, never the installed file; it is checked
    // before the loader reads it (ai_module_check.h).
    char szReason[256];
    AI_st_ModuleImage stImage;
    if (!AI_fn_bReadModule(szPath, &stImage, szReason, sizeof szReason) ||
        !AI_fn_bModuleSealed(stImage.m_pucBytes.get(), stImage.m_ullSize, szReason, sizeof szReason)) {
        Trov::LogF(Trov::LogInfo, "kova: AI module %s does not load: %s; AI code runs interpreted\n", szPath, szReason);
        ClearModule(h);
        return false;
    }
    h->m_hModule = W32_fn_hLoadLibraryFromMemory(szPath, stImage.m_pucBytes.get(), stImage.m_ullSize);
    if (!h->m_hModule) {
        Trov::LogF(Trov::LogInfo, "kova: AI module %s does not load: %s\n", szPath, W32_fn_szLibraryErrorText());
        ClearModule(h);
        return false;
    }
    h->m_pfnEntry = reinterpret_cast<AI_tdpfnBootDLL>(GetProcAddress(h->m_hModule, AI_C_szBootEntry));
    if (!h->m_pfnEntry) {
        Trov::LogF(Trov::LogInfo, "kova: AI module %s has no %s: %s\n", szPath, AI_C_szBootEntry,
                   W32_fn_szLibraryErrorText());
        FreeLibrary(h->m_hModule);
        ClearModule(h);
        return false;
    }
    return true;
}

const char* ModuleFileName(u8 ucLetter);

u32 Cell(const void* p)
{
    // Everything the block names sits below 4 GB; a field out of reach is
    // left 0 rather than reported.
    return Trov::FitsCell(p) ? Trov::PointerToCell(p) : 0u;
}

// Whether the behaviour under the key was built for the model's static-data
// and object-memory sizes: its code trusts them, so a model whose sizes
// changed since keeps it unbound and runs interpreted, as a model the module
// lacks does. A module that states no sizes (one built by another
// translator to the module interface alone) is bound as that interface has
// it, unchecked: refusing it would leave every model of the game unbound.
bool SizesMatch(AI_tdpfnModelSizes pfnSizes, u32 ulKey, const AI_st_Model* m)
{
    u32 ulStatic = 0, ulObject = 0;
    if (!pfnSizes)
        return true;
    if (pfnSizes(ulKey, &ulStatic, &ulObject) && ulStatic == m->m_ulStaticSize &&
        ulObject == m->m_ulObjectMemorySize)
        return true;
    Trov::LogF(Trov::LogError,
               "AI: model %08X has %u static and %u object bytes, its behaviour in the AI module was built for "
               "%u and %u; it runs interpreted\n",
               ulKey, m->m_ulStaticSize, m->m_ulObjectMemorySize, ulStatic, ulObject);
    return false;
}

// Boots the module and binds every model; answers the models given a
// behaviour object. With no interface the models stay unbound; a module
// whose areas cannot be trusted (each refusal said) is released at once,
// with *pbRefused set: every block and text of its scripts would be refused,
// so the interpreter keeps the game.
u32 BootModule(ModuleHolder* h, bool* pbRefused)
{
    AI_st_Context* c = AI_g_pstContext;
    *pbRefused = false;
    if (!h->m_pfnEntry || !c)
        return 0;
    // The module maps its memory at an address of its own choosing: it is
    // told where the arena lies, which under a memory limit is mapped only as
    // it fills.
    if (const auto pfnArena = reinterpret_cast<AI_tdpfnArenaRange>(GetProcAddress(h->m_hModule, AI_C_szArenaRangeEntry))) {
        const Trov::ArenaInfo stArena = Trov::GetArenaInfo();
        pfnArena(u64(stArena.m_ulBase), stArena.m_ulBase ? u64(stArena.m_ulReserved) : 0u);
    }
    AI_st_BootBlock stBlock{};
    // Translated code calls the slots with no call node around it: it gets
    // the entries that check the cells as the node does.
    stBlock.m_ulFunctionTable = Cell(AI_fn_ppfnBuildCheckingTable(c));
    stBlock.m_ulConditionTable = Cell(c->m_apfnConditions);
    stBlock.m_ulServices = Cell(AI_fn_poGetEngineServices());
    stBlock.m_ulInterrupted = Cell(&c->m_ucInterrupted);
    stBlock.m_ulBootFlag = Cell(&h->m_ucBootFlag);
    stBlock.m_ulHolderFlag = Cell(&h->m_ucFlag);
    stBlock.m_ulVersion = AI_C_ulInterfaceVersion;
    stBlock.m_ulRevision = AI_C_ulInterfaceRevision;
    stBlock.m_ulLevel = AI_C_ulInterfaceLevel;
    if (const BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager())
        stBlock.m_ulKeyHeader = Cell(poKeys->m_aucHeader);
    h->m_poInterface = h->m_pfnEntry(&stBlock);
    AI_fn_bSetModuleTexts(nullptr, 0);
    AI_fn_bSetModuleData(nullptr, 0);
    if (!h->m_poInterface)
        return 0;
    // The module's texts are read only inside the area it names.
    bool bTrusted = true;
    const auto pfnTexts = reinterpret_cast<AI_tdpfnTextArea>(GetProcAddress(h->m_hModule, AI_C_szTextAreaEntry));
    if (pfnTexts) {
        u32 ulFirst = 0, ulBytes = 0;
        pfnTexts(&ulFirst, &ulBytes);
        bTrusted = AI_fn_bSetModuleTexts(Trov::CellToPointer(ulFirst), ulBytes);
    }
    if (const auto pfnData = reinterpret_cast<AI_tdpfnDataArea>(GetProcAddress(h->m_hModule, AI_C_szDataAreaEntry))) {
        u32 ulFirst = 0, ulBytes = 0;
        pfnData(&ulFirst, &ulBytes);
        bTrusted = AI_fn_bSetModuleData(Trov::CellToPointer(ulFirst), ulBytes) && bTrusted;
    }
    if (!bTrusted) {
        Trov::LogF(Trov::LogError, "AI: the AI module %s is not used: an area it names cannot be trusted\n",
                   ModuleFileName(h->m_ucLetter));
        h->m_poInterface->Release();
        h->m_poInterface = nullptr;
        AI_fn_bSetModuleTexts(nullptr, 0);
        AI_fn_bSetModuleData(nullptr, 0);
        *pbRefused = true;
        return 0;
    }

    const auto pfnSizes = reinterpret_cast<AI_tdpfnModelSizes>(GetProcAddress(h->m_hModule, AI_C_szModelSizesEntry));
    if (!pfnSizes)
        Trov::Log(Trov::LogWarning, "AI: the AI module states no model sizes: its behaviours are bound unchecked\n");
    const u32 n = AI_fn_ulGetModelCount();
    for (u32 i = 0; i < n; ++i)
        if (AI_st_Model* m = AI_fn_pstGetModel(i))
            m->m_uwChildWord &= u16(~AI_C_uwBoundMark);
    // Passes until one binds nothing: a parent is always bound before its
    // children.
    u32 ulBound = 0;
    for (bool bMore = true; bMore;) {
        bMore = false;
        for (u32 i = 0; i < n; ++i) {
            AI_st_Model* m = AI_fn_pstGetModel(i);
            if (!m || (m->m_uwChildWord & AI_C_uwBoundMark))
                continue;
            if (m->m_pstParent && !(m->m_pstParent->m_uwChildWord & AI_C_uwBoundMark))
                continue;
            m->m_uwChildWord |= AI_C_uwBoundMark;
            bMore = true;
            const BIG_Key lKey = BIG_fn_lGetKeyOfObject(m);
            AI_cl_Behaviour* pBehaviour = lKey != BIG_Key(-1) ? h->m_poInterface->GetBehaviour(u32(lKey)) : nullptr;
            if (!pBehaviour)
                Trov::LogF(Trov::LogWarning, "AI: the AI module has no behaviour for model %08X; it runs interpreted\n",
                           u32(lKey));
            else if (!SizesMatch(pfnSizes, u32(lKey), m))
                pBehaviour = nullptr;
            m->m_pBehaviour = pBehaviour;
            if (pBehaviour) {
                pBehaviour->Bind(m->m_pStaticData, m);
                ++ulBound;
            }
        }
    }
    return ulBound;
}

const char* ModuleFileName(u8 ucLetter)
{
    for (const ModuleName& n : kNames)
        if (n.m_ucLetter == ucLetter)
            return n.m_szName;
    return "?";
}

}  // namespace

void AI_fn_vSetOnlineSeam(const AI_st_OnlineSeam* pCalls)
{
    s_pstOnline = pCalls ? pCalls : &kOnlineClient;
}

void AI_fn_vSetModuleFolder(const char* szFolder)
{
    s_szFolder[0] = 0;
    if (szFolder && std::strlen(szFolder) < sizeof s_szFolder)
        std::strcpy(s_szFolder, szFolder);
}

void AI_fn_vInitAI()
{
    if (!s_pstHolder)
        s_pstHolder = ENG_fn_pNewZeroed16<ModuleHolder>();
    ClearHolder();
    // A new context gets the engine-function table of the registered list;
    // one that already runs keeps its own.
    const bool bNewContext = !AI_g_pstContext;
    if (AI_st_Context* pContext = AI_fn_pstCreateContext()) {
        if (bNewContext)
            AI_fn_vBuildFunctionTable(pContext);
    } else {
        Trov::Log(Trov::LogError, "AI: no AI context\n");
    }
    bool bStores = AI_fn_bCreateMessageStore();
    bStores = AI_fn_bCreateEventStore() && bStores;
    bStores = AI_fn_bCreateStringPool() && bStores;
    bStores = AI_fn_bCreateConditionWaits() && bStores;
    bStores = AI_fn_bCreatePersistentStore() && bStores;
    bStores = AI_fn_bCreateArrayTable() && bStores;
    AI_fn_vResetObjectLists();
    bStores = AI_fn_bCreateRequestPool() && bStores;
    if (!bStores)
        Trov::Log(Trov::LogError, "AI: an AI store cannot be allocated\n");
    LOA_fn_lRegisterType(&AI_fn_pstLoadModel, AI_C_uwTypeModel);
    LOA_fn_lRegisterType(&AI_fn_pLoadObjectAI, AI_C_uwTypeStoredMemory);
    ClearHolder();

    const u32 ulCore = [] {
        const Trov::String oId(kApplicationId);
        const Trov::String oLocale("en-US");
        return s_pstOnline->m_pfnCreateCore(oId, oLocale, nullptr);
    }();
    if (ulCore == Os::Core::ResultOk) {
        Trov::Log(Trov::LogInfo, "kova: the online core started\n");
        if (s_pstOnline->m_pfnCreateTracking())
            Trov::Log(Trov::LogInfo, "kova: the tracking system was made\n");
        else
            Trov::Log(Trov::LogInfo, "kova: no tracking system was made\n");
    } else {
        Trov::LogF(Trov::LogInfo, "kova: the online core did not start (0x%08X); no tracking\n", ulCore);
    }
}

s32 AI_fn_lFindAIDll(char* szBuffer)
{
    char szFolder[AI_C_ulModulePathSize];
    if (s_szFolder[0]) {
        std::strcpy(szFolder, s_szFolder);
    } else {
        char szData[ENG_C_ulMaxPath + 2];
        ENG_fn_vGetDataFolder(szData);
        std::snprintf(szFolder, sizeof szFolder, "%s", szData);
    }
    for (const ModuleName& n : kNames) {
        char szPath[AI_C_ulModulePathSize];
        if (std::snprintf(szPath, sizeof szPath, "%s%s", szFolder, n.m_szName) >= int(sizeof szPath))
            continue;
        if (std::FILE* f = PLT_fn_pOpenRegularStream(szPath, "rb")) {
            std::fclose(f);
            if (szBuffer)
                std::strcpy(szBuffer, szPath);
            return n.m_lResult;
        }
        // A module that is there but cannot be read is passed over, said.
        if (errno != ENOENT && errno != ENOTDIR && !PLT_fn_szNotRegularKind(szPath))
            Trov::LogF(Trov::LogError, "kova: AI module %s cannot be read (%s): it is passed over\n", szPath,
                       std::strerror(errno));
    }
    if (szBuffer)
        szBuffer[0] = 0;
    return AI_C_lNoModule;
}

s32 AI_fn_lLoadAndBootAIDll()
{
    ModuleHolder* h = s_pstHolder;
    if (!h || h->m_hModule || !s_ucFound)
        return 0;
    s32 lResult = 0;
    if (!LoadModule(h)) {
        lResult = -1;
    } else {
        bool bRefused = false;
        const u32 ulBound = BootModule(h, &bRefused);
        if (h->m_poInterface) {
            Trov::LogF(Trov::LogInfo, "kova: AI module %s booted (letter %c): %u model(s) bound\n",
                       ModuleFileName(h->m_ucLetter), h->m_ucLetter, ulBound);
        } else {
            // A module that gives no interface could run nothing: the
            // interpreter keeps the game.
            Trov::LogF(Trov::LogInfo, "kova: AI module %s %s; AI code runs interpreted\n",
                       ModuleFileName(h->m_ucLetter), bRefused ? "is unloaded" : "gave no interface");
            AI_fn_vFreeAIDll();
        }
    }
    AI_g_ucCompiledMode = h->m_hModule ? 1 : 0;
    h->m_ucBootFlag = 0;
    return lResult;
}

void AI_fn_vReinitAI(u32 ulLevel)
{
    if (AI_g_pstMessageStore)
        AI_fn_vInitMessageStore(AI_g_pstMessageStore);
    if (AI_g_pstEventStore)
        AI_fn_vInitEventStore(AI_g_pstEventStore);
    if (AI_g_pstConditionWaits)
        AI_fn_vInitConditionWaits(AI_g_pstConditionWaits);
    if (s_pstHolder && s_pstHolder->m_pfnEntry) {
        bool bRefused = false;
        const u32 ulBound = BootModule(s_pstHolder, &bRefused);
        if (!s_pstHolder->m_poInterface) {
            Trov::LogF(Trov::LogInfo, "kova: AI module %s %s; AI code runs interpreted\n",
                       ModuleFileName(s_pstHolder->m_ucLetter), bRefused ? "is unloaded" : "gave no interface");
            AI_fn_vFreeAIDll();
        } else {
            Trov::LogF(Trov::LogInfo, "kova: AI module %s booted again: %u model(s) bound\n",
                       ModuleFileName(s_pstHolder->m_ucLetter), ulBound);
        }
    }
    // Strings held by arrays that outlive the level stay; the pool is
    // otherwise reset before those arrays go.
    if (AI_g_pstStringPool)
        AI_fn_vResetStringsAndArrays(ulLevel);
    AI_fn_vResetModelStatics(ulLevel);
    AI_fn_vResetObjectLists();
    if (AI_g_pstRequestPool)
        AI_fn_vInitRequestPool(AI_g_pstRequestPool);
    if (AI_st_Context* c = AI_g_pstContext) {
        std::memset(c->m_astPending, 0, sizeof c->m_astPending);
        c->m_ulPendingCount = 0;
        c->m_ucApplying = 0;
    }
}

void AI_fn_vFreeAIDll()
{
    ModuleHolder* h = s_pstHolder;
    if (h && h->m_hModule) {
        const u32 n = AI_fn_ulGetModelCount();
        for (u32 i = 0; i < n; ++i)
            if (AI_st_Model* m = AI_fn_pstGetModel(i))
                m->m_pBehaviour = nullptr;
        if (h->m_poInterface)
            h->m_poInterface->Release();
        h->m_poInterface = nullptr;
        h->m_pfnEntry = nullptr;
        AI_fn_bSetModuleTexts(nullptr, 0);
        AI_fn_bSetModuleData(nullptr, 0);
        FreeLibrary(h->m_hModule);
        h->m_hModule = nullptr;
        h->m_ucLetter = 0;
    }
    AI_g_ucCompiledMode = 0;
}

void AI_fn_vSetFunctionsCloseCall(void (*pfnClose)())
{
    s_pfnFunctionsClose = pfnClose;
}

void AI_fn_vCloseAI()
{
    if (s_pfnFunctionsClose)
        s_pfnFunctionsClose();
    AI_fn_vFreeArrayTable();
    AI_fn_vFreePersistentStore();
    AI_fn_vFreeConditionWaits();
    AI_fn_vFreeEventStore();
    AI_fn_vFreeMessageStore();
    AI_fn_vFreeAIDll();
    ENG_fn_vAlignedFree16(s_pstHolder);
    s_pstHolder = nullptr;
    s_ucFound = 0;
    AI_fn_vDestroyContext();
    AI_fn_vFreeStringPool();
    AI_fn_vResetObjectLists();
    AI_fn_vFreeRequestPool();
    s_pstOnline->m_pfnDestroyCore();
}

void AI_fn_vSetModuleFound(bool bFound)
{
    s_ucFound = bFound ? 1 : 0;
}

void AI_fn_vRunModuleFrame()
{
    if (s_pstHolder && s_pstHolder->m_poInterface)
        s_pstHolder->m_poInterface->Frame();
}

u8 AI_fn_ucModuleLetter()
{
    return s_pstHolder ? s_pstHolder->m_ucLetter : 0;
}

bool AI_fn_bModuleBooted()
{
    return s_pstHolder && s_pstHolder->m_poInterface;
}
