// Arbitrary bytes as one resource entry, stored as an AI model (type 1312),
// as the stored memory of a fixed block's two models (type 1334) and as the
// AI block of a game-object entry, beside two models, a resource and a
// counted resource their references can name. Each is loaded through the
// loader as the engine loads it and released by its owner. Every entry must
// end in an object or a clean refusal: no read outside the entry, and no
// model, block or reference left behind. A model that loads runs a few AI
// frames on an object of its own through the interpreter, whose node budget
// ends any run: a hang is a finding, like a crash. A frame whose run spent
// the whole budget ends the model's frames: a second and third full budget
// repeat the same loop and only triple the input's time. The frames are an
// outcome of their own: refused with the first "AI error" line of the run
// when the interpreter stopped it (its node budget spent, calls nested past
// their bound, too many state changes, a track in a state the model lacks),
// so a seed written to stop a run says so in its rows.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/ai/ai_condition_waits.h"
#include "engine/ai/ai_context.h"
#include "engine/ai/ai_function_table.h"
#include "engine/ai/functions/ai_function_list.h"
#include "engine/ai/ai_frame_work.h"
#include "engine/ai/ai_model.h"
#include "engine/ai/ai_module.h"
#include "engine/ai/ai_object.h"
#include "engine/ai/ai_resources.h"
#include "engine/exe/eng_module_calls.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "fuzz/ai_formats_fixture.h"
#include "fuzz/fuzz_drive.h"
#include "tools/lib/ai_writer.h"
#include "trov/core/trov_delegate.h"
#include "trov/core/trov_log.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_memory.h"

namespace {

using namespace ai_formats_fuzz;
static_assert(kTypeMaterial == AI_C_uwTypeMaterial && KovaTools::kTypeAiModel == AI_C_uwTypeModel);

struct Counted {
    u16 m_uwRefCount;
    u16 m_uwType;
};
std::vector<Counted*> g_Counted;
std::vector<AI_st_ObjectAI*> g_Blocks;
u16 g_auwHolders[8];

void* LoadCounted(s32 index, void*, u32, u32)
{
    BIG_fn_ulOpenEntry(index);
    auto* p = static_cast<Counted*>(ENG_fn_pAlignedAlloc16(sizeof(Counted)));
    p->m_uwRefCount = 0;
    p->m_uwType = BIG_fn_poGetKeyManager()->uwGetIndexType(index);
    g_Counted.push_back(p);
    return p;
}

void ReleaseCounted(void* p)
{
    u16& count = static_cast<Counted*>(p)->m_uwRefCount;
    if (count == 0)
        std::abort();  // a reference dropped that was never taken
    --count;
}

// The fixed block's stored memory (the fuzzed bytes read as type 1334),
// reported as its own outcome: the same bytes are read as a model and a
// block too, and a refusal as stored memory is no part of the block's load.
void* LoadStored(s32 index, void* pData, u32 a, u32 b)
{
    void* p = AI_fn_pLoadObjectAI(index, pData, a, b);
    if (FuzzOutcomeListenerSlot()) {
        char what[40];
        std::snprintf(what, sizeof what, "stored memory 0x%08X", BIG_fn_ulIndexToKey(index));
        FuzzOutcome(what, p != nullptr);
    }
    return p;
}

// A game-object entry's AI block, read as the game-object loader reads it.
void* LoadBlock(s32 index, void*, u32, u32)
{
    BIG_fn_ulOpenEntry(index);
    if (!BIG_fn_pGetLoadBuffer()->m_pstRecord)
        return nullptr;
    AI_st_ObjectAI* p = AI_fn_pstReadObjectAI();
    if (!p)
        return nullptr;
    g_Blocks.push_back(p);
    return &g_auwHolders[g_Blocks.size() % 8];
}

struct Harness : FuzzDrive {
    Harness() : FuzzDrive("kova-ai-fuzz")
    {
        // The engine functions scripts call (a wait posted, a call taking
        // references), listed and connected as the game does at its start.
        u32 ulFunctions = 0;
        const AI_st_EngineFunctionPair* pFunctions = AI_fn_pstGetEngineFunctionList(&ulFunctions);
        AI_fn_vRegisterEngineFunctions(pFunctions, ulFunctions);
        LOA_fn_lRegisterType(&AI_fn_pstLoadModel, AI_C_uwTypeModel);
        LOA_fn_lRegisterType(&LoadStored, AI_C_uwTypeStoredMemory);
        LOA_fn_lRegisterType(&LoadBlock, kTypeBlock);
        LOA_fn_lRegisterType(&LoadCounted, kTypeThing);
        LOA_fn_lRegisterType(&LoadCounted, AI_C_uwTypeMaterial);
        AI_fn_vSetResourceRelease(AI_C_uwTypeMaterial, &ReleaseCounted);
        AI_fn_vInitAI();
        ENG_fn_vConnectModules();
    }
};

// The first "AI error" line logged while the fuzzed model runs. The sink is
// added only once somebody listens: under the fuzzer nothing is added.
std::mutex g_RunLock;
char g_szRunStop[256];

void RunSink(u32, const char* szText)
{
    static const char kHead[] = "AI error: ";
    if (!szText || std::strncmp(szText, kHead, sizeof kHead - 1) != 0)
        return;
    std::lock_guard<std::mutex> lock(g_RunLock);
    if (g_szRunStop[0])
        return;
    std::snprintf(g_szRunStop, sizeof g_szRunStop, "%s", szText);
    if (char* pEnd = std::strpbrk(g_szRunStop, "\r\n"))
        *pEnd = 0;
}

void ListenToRun()
{
    if (!FuzzOutcomeListenerSlot())
        return;
    static const bool s_bAdded = Trov::AddLogSink(Trov::Delegate::FromFunction(&RunSink));
    (void)s_bAdded;
    std::lock_guard<std::mutex> lock(g_RunLock);
    g_szRunStop[0] = 0;
}

void RunOutcome(BIG_Key ulKey)
{
    if (!FuzzOutcomeListenerSlot())
        return;
    char what[40];
    std::snprintf(what, sizeof what, "run of model 0x%08X", ulKey);
    std::lock_guard<std::mutex> lock(g_RunLock);
    FuzzOutcome(what, g_szRunStop[0] == 0, g_szRunStop[0] ? g_szRunStop : nullptr);
}

// Three AI frames of one object running the model on its first track, in a
// world of its own.
void RunModel(AI_st_Model* m)
{
    auto* o = ENG_fn_pNewZeroed16<GAO_st_GameObject>();
    auto* e = ENG_fn_pNewZeroed16<GAO_st_ExtendedBlock>();
    AI_st_ObjectAI* b = AI_fn_pstNewObjectAI(1);
    if (!o || !e || !b || AI_fn_ucAddModel(b, m, 0) != 0)
        std::abort();
    o->m_ulIdentityFlags = GAO_C_ulAI | GAO_C_ulExtended;
    o->m_uwStateFlags = GAO_C_uwState0001;
    o->m_ulAIMask = 0xFFFFFFFFu;
    o->m_pstExtended = e;
    b->m_uwDefinedMask = b->m_uwRunningMask = 1;
    b->m_astTracks[0] = AI_st_Track{0xF0, 0, 0, AI_C_ucTrackResetFlags, AI_C_uwNoCondition, 0, 0xFF, 0};
    e->m_pstAI = b;
    auto* w = new WOR_st_World();
    GAO_st_GameObject* apSlots[1] = {o};
    w->m_stCategoryArray.m_ppObjects = reinterpret_cast<void**>(apSlots);
    w->m_stCategoryArray.m_ulCapacity = 1;
    w->m_stCategoryArray.m_aulCounts[GAO_C_eCategoryAI] = 1;
    WOR_g_CurrentWorld = w;
    for (int f = 0; f < 3; ++f) {
        AI_fn_vFrameAI();
        if (AI_g_pstContext && AI_g_pstContext->m_ulNodesLeft == 0)
            break;
    }
    WOR_g_CurrentWorld = nullptr;
    delete w;
    // No wait may outlive the object that waits.
    AI_fn_vRemoveObjectWaits(o);
    AI_fn_vFreeObjectAI(e->m_pstAI);
    ENG_fn_vAlignedFree16(e);
    ENG_fn_vAlignedFree16(o);
}

KovaTools::Bytes Archive(const uint8_t* data, size_t size)
{
    KovaTools::BigFileWriter w;
    AddFixture(w);
    const KovaTools::Bytes entry(data, data + size);
    w.Add(kFuzzedModel, AI_C_uwTypeModel, entry);
    w.Add(kFuzzedStored, AI_C_uwTypeStoredMemory, entry);
    w.Add(kFuzzedBlock, kTypeBlock, entry);
    return w.Build();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static Harness h;
    if (h.OpenArchive(Archive(data, size))) {
        FuzzLoad(kFixedBlock, 0);
        FuzzLoad(kFuzzedBlock, 0);
        // The model comes after the blocks, so what it names may be loaded.
        if (void* model = FuzzLoad(kFuzzedModel, 1)) {
            ListenToRun();
            RunModel(static_cast<AI_st_Model*>(model));
            RunOutcome(kFuzzedModel);
            AI_fn_vReleaseModel(static_cast<AI_st_Model*>(model));
        }
        for (AI_st_ObjectAI* p : g_Blocks) {
            AI_fn_vInitTracksAfterLoad(p);
            AI_fn_vResetObjectAI(p, 0);
            AI_st_ObjectAI* clone = AI_fn_pstCloneObjectAI(p);
            AI_fn_vFreeObjectAI(clone);
            AI_fn_vFreeObjectAI(p);
        }
        g_Blocks.clear();
        // Models named without a reference (parents, code words) stay loaded
        // until someone lets them go.
        for (BIG_Key key : {BIG_Key(kFuzzedModel), BIG_Key(kModelB), BIG_Key(kModelA)}) {
            AI_st_Model* m = AI_fn_pstGetLoadedModel(key);
            if (m && m->m_wRefCount <= 0 && (m->m_uwHeldByModels & AI_C_uwHeldCount) == 0 &&
                (m->m_uwChildWord & AI_C_uwChildCount) == 0)
                AI_fn_vReleaseModel(m);
        }
        if (AI_fn_ulGetModelCount() != 0)
            std::abort();
    }
    FuzzDrive::CloseArchive();
    for (Counted* p : g_Counted) {
        // Materials are counted and released; other resources that code
        // words name keep the reference they were taken with.
        if (p->m_uwType == AI_C_uwTypeMaterial && p->m_uwRefCount != 0)
            std::abort();  // a reference taken and never given back
        ENG_fn_vAlignedFree16(p);
    }
    g_Counted.clear();
    return 0;
}
