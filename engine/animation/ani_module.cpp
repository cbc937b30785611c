/*
 * Owns the records the animation module shares: mask sets, graph manager, request context, actor
 * groups and worker table. ANI_fn_vInitModule registers the load callbacks and then builds the
 * records in order of dependence, and ANI_fn_vCloseModule takes them down again, workers first. In
 * between, the getters hand out the pointers held in file statics. Records come zero-filled from
 * an exchangeable pair of allocation functions, so that pair has to stay the same while a record
 * is alive. The mask layout functions divide one inline float array into groups reached through
 * pointers.
 */
#include "engine/animation/ani_module.h"

#include "engine/animation/ani_animation.h"
#include "engine/animation/ani_bank.h"
#include "engine/animation/ani_graph.h"
#include "engine/animation/ani_masks.h"
#include "engine/animation/ani_requests.h"
#include "engine/animation/ani_sets.h"
#include "engine/animation/ani_tasks.h"
#include "engine/foundation/loa_loader.h"
#include "trov/core/trov_memory.h"

#include <cstring>

namespace {

ANI_st_MaskSet s_stWorkingMaskSet;
ANI_st_MaskEditing s_stMaskEditing;
ANI_st_MaskSetBlock* s_pstMaskBlock = nullptr;
ANI_st_GraphManager* s_pstGraphManager = nullptr;
ANI_st_RequestContext* s_pstRequestContext = nullptr;
ENG_st_Array* s_pstActorGroups = nullptr;
bool s_bStarted = false;

ANI_st_ModuleStorage s_stStorage = {nullptr, nullptr};

template <class T>
T* NewRecord()
{
    // No constructor runs, so T has to be usable from zeroed bytes. A failed allocation comes back
    // as null.
    return static_cast<T*>(ANI_fn_pModuleAlloc(sizeof(T)));
}

// The load callback of a type, and its already-loaded hook in the first free
// slot of its bucket (none when the bucket is full).
void RegisterType(LOA_TypeId uwType, LOA_fn_pLoadCallback pfnLoad, LOA_fn_vLoadedHook pfnHook)
{
    // Closing the module does not unregister types, so this test keeps a later start from
    // registering the callback twice.
    if (!LOA_fn_bHasLoadCallback(uwType))
        LOA_fn_lRegisterType(pfnLoad, uwType);
    if (pfnHook)
        LOA_fn_vRegisterLoadedHook(pfnHook, uwType);
}

void SetStandardLayout(ANI_st_MaskSet* pstSet)
{
    ANI_fn_vLayoutMaskSet(pstSet, ANI_C_lMaskA, ANI_C_lMaskB, ANI_C_lMaskC, ANI_C_lMaskD, ANI_C_lMaskE);
}

}  // namespace

// ---------------------------------------------------------------- storage

void ANI_fn_vSetModuleStorage(const ANI_st_ModuleStorage* pstStorage)
{
    // The pair is copied, so the caller's struct may go away afterwards. Null brings back the
    // 16-byte aligned default.
    s_stStorage = pstStorage ? *pstStorage : ANI_st_ModuleStorage{nullptr, nullptr};
}

void* ANI_fn_pModuleAlloc(u32 ulBytes)
{
    void* p = s_stStorage.m_pfnAlloc ? s_stStorage.m_pfnAlloc(ulBytes) : ENG_fn_pAlignedAlloc16(ulBytes);
    if (p)
        std::memset(p, 0, ulBytes);
    return p;
}

void ANI_fn_vModuleFree(void* p)
{
    if (!p)
        return;
    // The release function is chosen by the storage set now, not by the one that supplied the
    // block. The two pointers are tested separately, so they should be set or left null together.
    if (s_stStorage.m_pfnFree)
        s_stStorage.m_pfnFree(p);
    else
        ENG_fn_vAlignedFree16(p);
}

// ---------------------------------------------------------------- mask sets

void ANI_fn_vLayoutMaskSet(ANI_st_MaskSet* pstSet, s32 lA, s32 lB, s32 lC, s32 lD, s32 lE)
{
    if (lA < 0 || lB < 0 || lC < 0 || lD < 0 || lE < 0)
        return;
    // The sum is taken in 64 bits so that large counts cannot wrap around and pass the room test.
    // A rejected layout leaves the set untouched and reports nothing.
    const s64 llTotal = s64(lA) + lB + lC + lD + lE + ANI_C_lMaskFixedValues;
    if (llTotal > s64(ANI_C_ulMaskRoom))
        return;
    // Counts are stored from E to A, the same order in which the groups lie in the data.
    pstSet->m_alCounts[0] = lE;
    pstSet->m_alCounts[1] = lD;
    pstSet->m_alCounts[2] = lC;
    pstSet->m_alCounts[3] = lB;
    pstSet->m_alCounts[4] = lA;
    pstSet->m_lTotal = s32(llTotal);
    f32* pf = pstSet->m_afData;
    f32** ppf = pstSet->m_apfGroups;
    ppf[ANI_C_ulMaskP0] = pf + 0;
    ppf[ANI_C_ulMaskP8] = pf + 1;
    ppf[ANI_C_ulMaskP9] = pf + 2;
    ppf[ANI_C_ulMaskP1] = pf + 3;
    ppf[ANI_C_ulMaskP2] = pf + 11;
    // Each group starts where the one before it ends, so these lines depend on their order. With
    // lE = 4 and lD = 2, D starts 4 floats after E and C starts 6 after it. The pointers lead into
    // this set's own array, so a bytewise copy of the set would still point at the original.
    ppf[ANI_C_ulMaskE] = pf + ANI_C_lMaskFixedValues;
    ppf[ANI_C_ulMaskD] = ppf[ANI_C_ulMaskE] + lE;
    ppf[ANI_C_ulMaskC] = ppf[ANI_C_ulMaskD] + lD;
    ppf[ANI_C_ulMaskB] = ppf[ANI_C_ulMaskC] + lC;
    ppf[ANI_C_ulMaskA] = ppf[ANI_C_ulMaskB] + lB;
}

ANI_st_MaskSet* ANI_fn_pCopyMaskSet(ANI_st_MaskSet* pstDest, const ANI_st_MaskSet* pstSource)
{
    const s32* pl = pstSource->m_alCounts;
    // The stored order is E to A and the parameters run A to E, hence the falling indices. Only
    // the layout is taken over; the weights need a separate copy.
    ANI_fn_vLayoutMaskSet(pstDest, pl[4], pl[3], pl[2], pl[1], pl[0]);
    return pstDest;
}

void ANI_fn_vCopyMaskValues(ANI_st_MaskSet* pstDest, const ANI_st_MaskSet* pstSource)
{
    std::memcpy(pstDest->m_afData, pstSource->m_afData, ANI_C_lMaskFixedValues * sizeof(f32));
    f32* pfOut = pstDest->m_afData + ANI_C_lMaskFixedValues;
    const f32* pfEnd = pstDest->m_afData + ANI_C_ulMaskRoom;
    const f32* pfSourceEnd = pstSource->m_afData + ANI_C_ulMaskRoom;
    // Values are written by the destination's layout, which may differ from the source's. If a
    // group has 6 floats here and 4 in the source, the first 4 are copied and the last 2 keep
    // their old values, while pfOut still advances so that the next group begins in the right
    // place.
    for (u32 g = 0; g < 5; ++g) {
        // E from the source's inline data, the others through its pointers.
        const f32* pfIn = g == 0 ? pstSource->m_afData + ANI_C_lMaskFixedValues
                                 : pstSource->m_apfGroups[ANI_C_ulMaskE + g];
        const s32 lHeld = pstSource->m_alCounts[g];
        for (s32 i = 0; i < pstDest->m_alCounts[g] && pfOut < pfEnd; ++i, ++pfOut)
            if (i < lHeld && pfIn + i >= pstSource->m_afData && pfIn + i < pfSourceEnd)
                *pfOut = pfIn[i];
    }
}

void ANI_fn_vInitMasks(ANI_st_MaskSetBlock* pstBlock)
{
    // The highest index is inclusive, so 0 still means one set.
    const u32 ulHighest = pstBlock->m_ucHighestIndex < ANI_C_ulMaskSets ? pstBlock->m_ucHighestIndex : ANI_C_ulMaskSets - 1;
    for (u32 i = 0; i <= ulHighest; ++i) {
        // The layout has to come first, because the fill takes its length from the total set
        // there; on a zeroed record it would write nothing.
        SetStandardLayout(&pstBlock->m_astSets[i]);
        ANI_fn_vSetMaskWeights(&pstBlock->m_astSets[i], 1.0f);
    }
}

// ---------------------------------------------------------------- module records

ANI_st_MaskSet* ANI_fn_pstGetWorkingMaskSet()
{
    return s_bStarted ? &s_stWorkingMaskSet : nullptr;
}

ANI_st_MaskSetBlock* ANI_fn_pstGetMaskSetBlock()
{
    return s_pstMaskBlock;
}

ANI_st_MaskEditing* ANI_fn_pstGetMaskEditing()
{
    // Available even before the module starts; starting and closing both reset its contents.
    return &s_stMaskEditing;
}

ANI_st_GraphManager* ANI_fn_pstGetGraphManager()
{
    return s_pstGraphManager;
}

ANI_st_RequestContext* ANI_fn_pstGetRequestContext()
{
    return s_pstRequestContext;
}

ENG_st_Array* ANI_fn_pstGetActorGroups()
{
    return s_pstActorGroups;
}

void ANI_fn_vCloseRequestContext()
{
    ANI_st_RequestContext* pstContext = s_pstRequestContext;
    // A second call ends here, so the context may be closed early and ANI_fn_vCloseModule can
    // still run later.
    if (!pstContext)
        return;
    ANI_fn_vReleaseGraphHandle(pstContext->m_hGraph);
    pstContext->m_hGraph = ANI_C_hNoGraph;
    ANI_fn_vResetGraphManager(s_pstGraphManager, 0, 1);
    s_pstRequestContext = nullptr;
    ANI_fn_vModuleFree(pstContext);
}

// ---------------------------------------------------------------- start and close

void ANI_fn_vInitModule()
{
    if (s_bStarted)
        return;
    RegisterType(ANI_C_uwTypeAnimSet, &ANI_fn_pLoadAnimSet, &ANI_fn_vRefreshAnimSet);
    RegisterType(ANI_C_uwTypeAnimList, &ANI_fn_pLoadAnimList, &ANI_fn_vRefreshAnimList);
    RegisterType(ANI_C_uwTypeAnimBank, &ANI_fn_pLoadBank, &ANI_fn_vRefreshBank);
    RegisterType(ANI_C_uwTypeAnimation, &ANI_fn_pLoadAnimation, nullptr);
    RegisterType(ANI_C_uwTypeRefPair, &ANI_fn_pLoadType23724, nullptr);
    // Set before the records are built, so the working mask set can already be fetched by code
    // called further down. It does not tell whether the allocations succeeded: a failed one leaves
    // its pointer null and the start goes on.
    s_bStarted = true;

    SetStandardLayout(&s_stWorkingMaskSet);
    ANI_fn_vSetMaskWeights(&s_stWorkingMaskSet, 1.0f);
    s_stMaskEditing = {};

    if ((s_pstMaskBlock = NewRecord<ANI_st_MaskSetBlock>())) {
        // Needed before ANI_fn_vInitMasks, which would otherwise see the zeroed index and prepare
        // only the first set.
        s_pstMaskBlock->m_ucHighestIndex = ANI_C_ucMaskHighestIndex;
        ANI_fn_vInitMasks(s_pstMaskBlock);
    }

    if ((s_pstGraphManager = NewRecord<ANI_st_GraphManager>())) {
        s_pstGraphManager->m_pstNodes = ANI_fn_pCreateNodePool();
        s_pstGraphManager->m_pstLinks = ANI_fn_pCreateLinkPool();
        ANI_fn_vResetGraphPools(s_pstGraphManager);
        ANI_fn_vResetGraphManager(s_pstGraphManager, 1, 0);
    }

    if ((s_pstRequestContext = NewRecord<ANI_st_RequestContext>())) {
        s_pstRequestContext->m_hGraph = ANI_C_hNoGraph;
        s_pstRequestContext->m_pstActor = nullptr;
        s_pstRequestContext->m_pstBinding = nullptr;
        ANI_fn_vBuildRequestGraph(s_pstRequestContext);
    }

    s_pstActorGroups = NewRecord<ENG_st_Array>();

    // The table is passed straight on and no pointer to it is kept here.
    ANI_fn_vCreateWorkers(NewRecord<ANI_st_WorkerTable>());
}

void ANI_fn_vCloseModule()
{
    ANI_fn_vFreeWorkers();
    // Closing the context resets the graph manager, so it has to happen before the manager is
    // freed below.
    ANI_fn_vCloseRequestContext();
    if (ANI_st_GraphManager* pstManager = s_pstGraphManager) {
        ANI_fn_vFreeGraphManager(pstManager);
        s_pstGraphManager = nullptr;
        ANI_fn_vModuleFree(pstManager);
    }
    ANI_fn_vModuleFree(s_pstMaskBlock);
    s_pstMaskBlock = nullptr;
    // The array's contents are released before the record that describes them, which is why null
    // is tested here; the mask block above needs no test, as ANI_fn_vModuleFree accepts null.
    if (ENG_st_Array* pstGroups = s_pstActorGroups) {
        ENG_fn_vArrayFree(pstGroups);
        s_pstActorGroups = nullptr;
        ANI_fn_vModuleFree(pstGroups);
    }
    s_stMaskEditing = {};
    // Allows ANI_fn_vInitModule to run again.
    s_bStarted = false;
}
