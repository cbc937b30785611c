#include "engine/ai/ai_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/ai/ai_code_check.h"
#include "engine/ai/ai_memory.h"
#include "engine/ai/ai_names.h"
#include "engine/ai/ai_resources.h"
#include "engine/ai/ai_script_data.h"
#include "engine/ai/ai_script_names.h"
#include "engine/foundation/eng_holder_count.h"
#include "engine/foundation/loa_loader.h"
#include "trov/core/trov_bytes.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

namespace {

u16 HeldCount(const AI_st_Model* pModel)
{
    return pModel->m_uwHeldByModels & AI_C_uwHeldCount;
}

AI_st_Model* g_apstModels[AI_C_ulMaxModels];
u32 g_ulModelCount = 0;

// Stored flags of a model resource.
enum : u16 {
    kHasParent = 0x1,
    kHasEntries = 0x4,
    kHasNameTable = 0x8,
};

AI_st_Model* ModelOfCell(u32 ulCell)
{
    AI_st_Model* pModel = Trov::CellToPointer<AI_st_Model>(ulCell);
    return AI_fn_bIsModel(pModel) ? pModel : nullptr;
}

u32 ReferencesLeft(const LOA_st_LoadBuffer* pBuffer)
{
    const u32 ulCount = LOA_fn_ulReferenceCount(pBuffer);
    const u32 ulCursor = pBuffer->m_lReferenceCursor < 0 ? ulCount : u32(pBuffer->m_lReferenceCursor);
    return ulCursor < ulCount ? ulCount - ulCursor : 0;
}

void RemoveFromTable(AI_st_Model* pModel)
{
    const u32 ulIndex = pModel->m_uwTableIndex;
    if (ulIndex >= g_ulModelCount || g_apstModels[ulIndex] != pModel)
        return;
    AI_st_Model* pLast = g_apstModels[--g_ulModelCount];
    g_apstModels[ulIndex] = pLast;
    pLast->m_uwTableIndex = u16(ulIndex);
    g_apstModels[g_ulModelCount] = nullptr;
}

// ---------------------------------------------------------------- code records

void FreeRecord(AI_st_CodeRecord* pstRecord)
{
    if (!pstRecord)
        return;
    ENG_fn_vAlignedFree16(pstRecord->m_pBytes);
    ENG_fn_vAlignedFree16(pstRecord->m_puwPositions);
    ENG_fn_vAlignedFree16(pstRecord->m_ppResources);
    ENG_fn_vAlignedFree16(pstRecord->m_pulStatements);
    ENG_fn_vAlignedFree16(pstRecord);
}

// One code block: u32 size S (0: no record), S - 4 bytes of record, 4 bytes
// skipped. The record's reference list (word N) names the words its
// references go into; their keys follow in the resource's reference list.
// The code is proven as it is read (engine/ai/ai_code_check.h). False when
// the block is damaged or its code refused (*pszWhy says why).
bool ReadCodeBlock(LOA_st_LoadBuffer* pBuffer, u32 ulHeader, AI_st_CodeRecord** ppstOut, ENG_st_Array* pKeys,
                   const char** pszWhy)
{
    *ppstOut = nullptr;
    *pszWhy = "damaged";
    if (LOA_fn_ulRemaining(pBuffer) < 4)
        return false;
    const u32 ulStored = LOA_fn_ulReadInt(pBuffer);
    if (ulStored == 0)
        return true;
    if (ulStored < 4 || ulStored - 4 < ulHeader || LOA_fn_ulRemaining(pBuffer) < ulStored)
        return false;
    const u32 ulSize = ulStored - 4;

    auto* pstRecord = static_cast<AI_st_CodeRecord*>(ENG_fn_pAlignedAlloc16(sizeof(AI_st_CodeRecord)));
    if (!pstRecord)
        return false;
    *pstRecord = {};
    pstRecord->m_pBytes = static_cast<u8*>(ENG_fn_pAlignedAlloc16(ulSize));
    if (!pstRecord->m_pBytes) {
        FreeRecord(pstRecord);
        return false;
    }
    pstRecord->m_ulSize = ulSize;
    LOA_fn_vReadBytes(pBuffer, pstRecord->m_pBytes, ulSize);
    pBuffer->m_ulCursor += 4;

    const u8* p = pstRecord->m_pBytes;
    const u32 ulHeaderWords = ulHeader / 4;
    const u32 ulList = Trov::ReadU16Le(p + 2);
    if (ulHeader == AI_C_ulStateHeader) {
        const u32 ulExit = Trov::ReadU32Le(p + 4);
        if (ulExit != 0 && (u64(ulExit) * 4 < ulHeader || u64(ulExit) * 4 >= ulSize)) {
            FreeRecord(pstRecord);
            return false;
        }
    }
    // The list: u16 word positions ended by 0xFFFF or by a position at or
    // beyond the list itself, all inside the record.
    u32 ulCount = 0;
    bool bEnded = false;
    for (u64 ullAt = u64(ulList) * 4; ullAt + 2 <= ulSize; ullAt += 2) {
        const u32 ulWord = Trov::ReadU16Le(p + ullAt);
        if (ulWord == 0xFFFF || ulWord >= ulList) {
            bEnded = true;
            break;
        }
        if (ulWord < ulHeaderWords) {
            FreeRecord(pstRecord);
            return false;
        }
        ++ulCount;
    }
    if (!bEnded || ulCount > ReferencesLeft(pBuffer)) {
        FreeRecord(pstRecord);
        return false;
    }
    if (ulCount) {
        pstRecord->m_puwPositions = static_cast<u16*>(ENG_fn_pAlignedAlloc16(ulCount * 2));
        pstRecord->m_ppResources = static_cast<void**>(ENG_fn_pAlignedAlloc16(ulCount * u32(sizeof(void*))));
        if (!pstRecord->m_puwPositions || !pstRecord->m_ppResources) {
            FreeRecord(pstRecord);
            return false;
        }
        for (u32 i = 0; i < ulCount; ++i) {
            pstRecord->m_puwPositions[i] = Trov::ReadU16Le(p + u64(ulList) * 4 + 2 * i);
            pstRecord->m_ppResources[i] = nullptr;
            const u32 ulKey = LOA_fn_ulReadReference(pBuffer);
            if (!ENG_fn_pArrayPush(pKeys, sizeof(u32), &ulKey)) {
                FreeRecord(pstRecord);
                return false;
            }
        }
        pstRecord->m_uwReferenceCount = u16(ulCount);
    }
    if (const char* szWhy = AI_fn_szCheckCode(pstRecord, ulHeader)) {
        *pszWhy = szWhy;
        FreeRecord(pstRecord);
        return false;
    }
    *ppstOut = pstRecord;
    return true;
}

// ---------------------------------------------------------------- readiness

// A model made ready tells each child waiting for it that its parent
// arrived, and a child made ready tells its own: a line of waiting models may
// be as long as the model table, and loader threads may have small stacks,
// so the walk keeps what is left to do in a list instead of on the call
// stack. Tasks are taken last first and a model's children are put in
// reverse, so every line is walked down before the next child of the model
// above it, in the order a call per model would take.
struct ReadyTask {
    AI_st_Model* m_pstModel;
    bool m_bMakeReady;  // else: the model's parent has arrived (or is missing)
};
// Room for every task the models of a full table can have at once, so the
// list never has to grow. A model has at most one "parent arrived" task at a
// time (put when its parent is found, or when it leaves its parent's waiting
// list; it is on no list while the task waits) and at most three "make
// ready" ones (the one that task turns into, the one when its ring is
// broken, which happens once, and the one when it was loaded or its parent
// went).
constexpr u32 kReadyTaskRoom = 4 * AI_C_ulMaxModels;
struct ReadyTasks {
    ReadyTask m_astTask[kReadyTaskRoom];
    u32 m_ulCount;
};
ReadyTasks g_stReadyTasks;

// A line of parents cut at the bound, or a ring, is said once, after the
// models waiting below it were walked: the models they cut follow in the
// line's count, not each in a line of its own.
struct CutLine {
    bool m_bOpen;
    u32 m_ulBase;  // the tasks that were there before the cut
    u32 m_ulFollowing;
    char m_szText[(AI_C_ulParentLine + 1) * 11 + 160];
};
CutLine g_stCut;

void SayCut()
{
    if (!g_stCut.m_bOpen)
        return;
    Trov::LogF(Trov::LogError, "%s; %u models that waited below run without inheritance too\n", g_stCut.m_szText,
               g_stCut.m_ulFollowing);
    g_stCut.m_bOpen = false;
}

void OpenCut()
{
    SayCut();
    g_stCut.m_bOpen = true;
    g_stCut.m_ulBase = g_stReadyTasks.m_ulCount;
    g_stCut.m_ulFollowing = 0;
}

void MakeReady(AI_st_Model* pModel);
void ParentArrived(AI_st_Model* pChild);

void RunTask(AI_st_Model* pModel, bool bMakeReady)
{
    if (bMakeReady)
        MakeReady(pModel);
    else
        ParentArrived(pModel);
}

// Runs the tasks put after the first ulBase; a cut is said once the tasks
// it left are done.
void RunTasks(u32 ulBase)
{
    for (;;) {
        if (g_stReadyTasks.m_ulCount <= g_stCut.m_ulBase)
            SayCut();
        if (g_stReadyTasks.m_ulCount <= ulBase)
            return;
        const ReadyTask stTask = g_stReadyTasks.m_astTask[--g_stReadyTasks.m_ulCount];
        RunTask(stTask.m_pstModel, stTask.m_bMakeReady);
    }
}

// The models' tasks, run in their order before any task put earlier.
void PutTasks(AI_st_Model* const* ppModels, u32 n, bool bMakeReady)
{
    for (u32 i = n; i-- > 0;) {
        if (g_stReadyTasks.m_ulCount >= kReadyTaskRoom) {
            // Past what the models can have at once: a fault here, not a
            // load too large, so it is said and the model is left waiting.
            Trov::LogF(Trov::LogError, "AI: no room to make model 0x%08X ready\n",
                       BIG_fn_lGetKeyOfObject(ppModels[i]));
            continue;
        }
        g_stReadyTasks.m_astTask[g_stReadyTasks.m_ulCount++] = {ppModels[i], bMakeReady};
    }
}

void Later(AI_st_Model* pModel)
{
    PutTasks(&pModel, 1, true);
}

// Runs a task and everything it leads to.
void RunWhole(AI_st_Model* pModel, bool bMakeReady)
{
    const u32 ulBase = g_stReadyTasks.m_ulCount;
    PutTasks(&pModel, 1, bMakeReady);
    RunTasks(ulBase);
}

void BecomeReady(AI_st_Model* pModel)
{
    RunWhole(pModel, true);
}

bool HasOwnFunctions(const AI_st_Model* pModel)
{
    return pModel->m_uwFunctionCount != 0 && pModel->m_ppstFunctions;
}

// The parent is ready: it counts the child, and the child takes the records
// it leaves empty.
void Inherit(AI_st_Model* pChild, AI_st_Model* pParent)
{
    pParent->m_uwChildWord = u16((pParent->m_uwChildWord & ~AI_C_uwChildCount) |
                                 (((pParent->m_uwChildWord & AI_C_uwChildCount) + 1) & AI_C_uwChildCount));
    for (u32 i = 0; i < pChild->m_ucStateCount && i < pParent->m_ucStateCount; ++i)
        if (!pChild->m_ppstStates[i])
            pChild->m_ppstStates[i] = pParent->m_ppstStates[i];
    if (HasOwnFunctions(pChild)) {
        for (u32 i = 0; i < pChild->m_uwFunctionCount && i < pParent->m_uwFunctionCount; ++i)
            if (!pChild->m_ppstFunctions[i])
                pChild->m_ppstFunctions[i] = pParent->m_ppstFunctions[i];
    } else if (pParent->m_uwFunctionCount) {
        pChild->m_ucFlags |= AI_C_ucModelParentFunctions;
    }
}

// Takes a child off its parent's waiting list.
void StopWaiting(AI_st_Model* pChild);

// The model runs without a parent: its line of parents leads back or runs
// past the bound. Its children see the mark and do the same.
void DropLine(AI_st_Model* pModel)
{
    StopWaiting(pModel);
    pModel->m_pstParent = nullptr;
    pModel->m_ucFlags |= AI_C_ucModelNoLine;
}

// The models of a ring of parents run without one: each takes its own
// records only, whichever of them was loaded first.
void DropRing(AI_st_Model* pChild)
{
    AI_st_Model* apstRing[AI_C_ulParentLine + 1];
    u32 ulCount = 0;
    OpenCut();
    u32 ulAt = u32(std::snprintf(g_stCut.m_szText, sizeof g_stCut.m_szText, "AI: the parents of models"));
    for (AI_st_Model* m = pChild; m && ulCount <= AI_C_ulParentLine; m = m->m_pstParent) {
        if (ulCount && m == pChild)
            break;
        apstRing[ulCount++] = m;
        if (ulAt < sizeof g_stCut.m_szText)
            ulAt += u32(std::snprintf(g_stCut.m_szText + ulAt, sizeof g_stCut.m_szText - ulAt, " 0x%08X",
                                      BIG_fn_lGetKeyOfObject(m)));
    }
    if (ulAt < sizeof g_stCut.m_szText)
        std::snprintf(g_stCut.m_szText + ulAt, sizeof g_stCut.m_szText - ulAt,
                      " lead back to them; each runs without inheritance");
    for (u32 i = 0; i < ulCount; ++i)
        DropLine(apstRing[i]);
    PutTasks(apstRing, ulCount, true);
}

// The child's parent has arrived (or is missing).
void ParentArrived(AI_st_Model* pChild)
{
    AI_st_Model* pParent = pChild->m_pstParent;
    if (pChild->m_ucFlags & AI_C_ucModelNoLine) {
        // Its ring was found from another of its models.
        pChild->m_pstParent = nullptr;
        Later(pChild);
        return;
    }
    if (!pParent) {
        Later(pChild);
        return;
    }
    if (pParent->m_ucFlags & AI_C_ucModelNoLine) {
        // Its line was said where it was cut; a model that waited below the
        // cut is counted there, one loaded after it adds nothing.
        if (g_stCut.m_bOpen)
            ++g_stCut.m_ulFollowing;
        DropLine(pChild);
        Later(pChild);
        return;
    }
    // The parents known so far: a ring back to the child, or more than the
    // line may hold (a ring the child hangs below, or a line too long).
    u32 ulParents = 1;
    const AI_st_Model* pAt = pParent;
    while (pAt != pChild && pAt->m_pstParent && ulParents <= AI_C_ulParentLine) {
        pAt = pAt->m_pstParent;
        ++ulParents;
    }
    if (pAt == pChild) {
        DropRing(pChild);
        return;
    }
    if (ulParents > AI_C_ulParentLine) {
        OpenCut();
        std::snprintf(g_stCut.m_szText, sizeof g_stCut.m_szText,
                      "AI: model 0x%08X runs without inheritance: its line of parents from 0x%08X runs past %u "
                      "models or into a ring",
                      BIG_fn_lGetKeyOfObject(pChild), BIG_fn_lGetKeyOfObject(pParent), AI_C_ulParentLine);
        DropLine(pChild);
        Later(pChild);
        return;
    }
    if (pParent->m_ucFlags & AI_C_ucModelReady) {
        Inherit(pChild, pParent);
        Later(pChild);
        return;
    }
    if (!pParent->m_pstWaitingList) {
        pParent->m_pstWaitingList = static_cast<ENG_st_Array*>(ENG_fn_pAlignedAlloc16(sizeof(ENG_st_Array)));
        if (pParent->m_pstWaitingList)
            *pParent->m_pstWaitingList = {};
    }
    if (!pParent->m_pstWaitingList || !ENG_fn_bArrayPushPointer(pParent->m_pstWaitingList, pChild)) {
        // No room to wait: the child goes on without its parent.
        Trov::LogF(Trov::LogError, "AI: model 0x%08X cannot wait for its parent; it runs without inheritance\n",
                   BIG_fn_lGetKeyOfObject(pChild));
        pChild->m_pstParent = nullptr;
        Later(pChild);
        return;
    }
    pParent->m_ucFlags |= AI_C_ucModelHasWaiting;
}

void FreeWaitingList(AI_st_Model* pModel)
{
    if (pModel->m_pstWaitingList) {
        ENG_fn_vArrayFree(pModel->m_pstWaitingList);
        ENG_fn_vAlignedFree16(pModel->m_pstWaitingList);
        pModel->m_pstWaitingList = nullptr;
    }
    pModel->m_ucFlags &= ~AI_C_ucModelHasWaiting;
}

void MakeReady(AI_st_Model* pModel)
{
    pModel->m_ucFlags = u8((pModel->m_ucFlags & ~AI_C_ucModelWaitsParent) | AI_C_ucModelReady);
    ENG_st_Array* pList = pModel->m_pstWaitingList;
    if (!pList)
        return;
    pModel->m_pstWaitingList = nullptr;
    pModel->m_ucFlags &= ~AI_C_ucModelHasWaiting;
    PutTasks(ENG_fn_pArrayData<AI_st_Model*>(pList), pList->m_ulCount, false);
    ENG_fn_vArrayFree(pList);
    ENG_fn_vAlignedFree16(pList);
}

// ---------------------------------------------------------------- completion callbacks

void OnCodeReferences(u32 ulModel, u32, u32, u32)
{
    AI_st_Model* pModel = ModelOfCell(ulModel);
    if (!pModel)
        return;
    auto Write = [](AI_st_CodeRecord* pstRecord) {
        if (!pstRecord)
            return;
        for (u32 i = 0; i < pstRecord->m_uwReferenceCount; ++i) {
            const void* pResource = pstRecord->m_ppResources[i];
            AI_fn_vGivenToScripts(pResource);
            const u32 ulCell = pResource ? Trov::PointerToCell(pResource) : 0;
            std::memcpy(pstRecord->m_pBytes + 4u * pstRecord->m_puwPositions[i], &ulCell, 4);
        }
    };
    // Only the model's own records are here: nothing is inherited before the
    // model is ready, and a ready model's inherited records are its parent's.
    const AI_st_Model* pParent = pModel->m_pstParent;
    for (u32 i = 0; i < pModel->m_ucStateCount; ++i)
        if (!pParent || i >= pParent->m_ucStateCount || pModel->m_ppstStates[i] != pParent->m_ppstStates[i])
            Write(pModel->m_ppstStates[i]);
    for (u32 i = 0; i < pModel->m_uwFunctionCount; ++i)
        if (!pParent || i >= pParent->m_uwFunctionCount || pModel->m_ppstFunctions[i] != pParent->m_ppstFunctions[i])
            Write(pModel->m_ppstFunctions[i]);
}

void OnUsedModels(u32 ulModel, u32, u32, u32)
{
    AI_st_Model* pModel = ModelOfCell(ulModel);
    if (!pModel)
        return;
    for (s32 i = 0; i < pModel->m_wUsedModelCount; ++i) {
        AI_st_Model* pUsed = pModel->m_apstUsedModels[i];
        if (!pUsed)
            continue;
        // A model whose count (or count of models holding it) is full is
        // not linked: this model goes without it.
        if (HeldCount(pUsed) == AI_C_uwHeldCount || !AI_fn_bHoldModel(pUsed)) {
            pModel->m_apstUsedModels[i] = nullptr;
            continue;
        }
        pUsed->m_uwHeldByModels = u16((pUsed->m_uwHeldByModels & ~AI_C_uwHeldCount) |
                                      (((pUsed->m_uwHeldByModels & AI_C_uwHeldCount) + 1) & AI_C_uwHeldCount));
    }
}

void OnParent(u32 ulModel, u32, u32, u32)
{
    if (AI_st_Model* pModel = ModelOfCell(ulModel))
        RunWhole(pModel, false);
}

// Requests the keys into the slots with a completion record for all of
// them; with no key the completion runs at once.
void RequestWithCompletion(LOA_fn_vNotifyCallback pfnDone, AI_st_Model* pModel, ENG_st_Array* pRequests)
{
    const u32 ulCell = Trov::PointerToCell(pModel);
    if (pRequests->m_ulCount == 0) {
        ENG_fn_vArrayFree(pRequests);
        pfnDone(ulCell, 0, 0, 0);
        return;
    }
    LOA_fn_vSetRequestNotify(pfnDone, pRequests->m_ulCount, ulCell, 0, 0, 0);
    AI_fn_ulIssueReferenceRequests(pRequests);
}

// ---------------------------------------------------------------- release


void SetHeldCount(AI_st_Model* pModel, u32 ulCount)
{
    pModel->m_uwHeldByModels = u16((pModel->m_uwHeldByModels & ~AI_C_uwHeldCount) | (ulCount & AI_C_uwHeldCount));
}

// The models reachable from the model through used-model links, the model
// first; each is marked visited.
bool CollectReachable(AI_st_Model* pModel, ENG_st_Array* pVisited)
{
    pModel->m_uwHeldByModels |= AI_C_uwVisited;
    if (!ENG_fn_bArrayPushPointer(pVisited, pModel))
        return false;
    for (u32 ulNext = 0; ulNext < pVisited->m_ulCount; ++ulNext) {
        AI_st_Model* pX = ENG_fn_pArrayData<AI_st_Model*>(pVisited)[ulNext];
        for (s32 i = 0; i < pX->m_wUsedModelCount; ++i) {
            AI_st_Model* pY = pX->m_apstUsedModels[i];
            if (!pY || (pY->m_uwHeldByModels & AI_C_uwVisited))
                continue;
            pY->m_uwHeldByModels |= AI_C_uwVisited;
            if (!ENG_fn_bArrayPushPointer(pVisited, pY))
                return false;
        }
    }
    return true;
}

bool LinksToReaching(const AI_st_Model* pX)
{
    for (s32 i = 0; i < pX->m_wUsedModelCount; ++i)
        if (pX->m_apstUsedModels[i] && (pX->m_apstUsedModels[i]->m_uwHeldByModels & AI_C_uwReachesModel))
            return true;
    return false;
}

// Only models hold the model: finds whether the group of models that use
// each other is still reachable from outside; when it is not, the links to
// the model are taken out, so its count stays 0 and it is freed.
void CycleCheck(AI_st_Model* pModel)
{
    ENG_st_Array stVisited{};
    if (!CollectReachable(pModel, &stVisited)) {
        // Without room for the walk the group is kept: nothing is freed.
        for (u32 i = 0; i < stVisited.m_ulCount; ++i)
            ENG_fn_pArrayData<AI_st_Model*>(&stVisited)[i]->m_uwHeldByModels &= ~(AI_C_uwVisited | AI_C_uwReachesModel);
        pModel->m_uwHeldByModels &= ~(AI_C_uwVisited | AI_C_uwReachesModel);
        ENG_fn_vArrayFree(&stVisited);
        return;
    }
    AI_st_Model** ppV = ENG_fn_pArrayData<AI_st_Model*>(&stVisited);
    const u32 ulV = stVisited.m_ulCount;

    // Models that reach the model through their links.
    pModel->m_uwHeldByModels |= AI_C_uwReachesModel;
    for (bool bChanged = true; bChanged;) {
        bChanged = false;
        for (u32 v = 0; v < ulV; ++v)
            if (!(ppV[v]->m_uwHeldByModels & AI_C_uwReachesModel) && LinksToReaching(ppV[v])) {
                ppV[v]->m_uwHeldByModels |= AI_C_uwReachesModel;
                bChanged = true;
            }
    }

    // Counts without the group's own links: what remains comes from outside.
    for (u32 v = 0; v < ulV; ++v)
        for (s32 i = 0; i < ppV[v]->m_wUsedModelCount; ++i)
            if (AI_st_Model* pY = ppV[v]->m_apstUsedModels[i])
                --pY->m_wRefCount;
    bool bUnreachable = pModel->m_wRefCount <= 0;
    for (u32 v = 0; v < ulV && bUnreachable; ++v)
        if (ppV[v]->m_wRefCount > 0 && LinksToReaching(ppV[v]))
            bUnreachable = false;

    // Links back; an unreachable group loses its links to the model.
    for (u32 v = 0; v < ulV; ++v) {
        AI_st_Model* pX = ppV[v];
        s32 lKept = 0;
        for (s32 i = 0; i < pX->m_wUsedModelCount; ++i) {
            AI_st_Model* pY = pX->m_apstUsedModels[i];
            if (pY && pY == pModel && bUnreachable) {
                SetHeldCount(pModel, HeldCount(pModel) ? HeldCount(pModel) - 1u : 0u);
                continue;
            }
            if (pY)
                ++pY->m_wRefCount;
            pX->m_apstUsedModels[lKept++] = pY;
        }
        for (s32 i = lKept; i < pX->m_wUsedModelCount; ++i)
            pX->m_apstUsedModels[i] = nullptr;
        pX->m_wUsedModelCount = s16(lKept);
    }
    for (u32 v = 0; v < ulV; ++v)
        ppV[v]->m_uwHeldByModels &= ~(AI_C_uwVisited | AI_C_uwReachesModel);
    ENG_fn_vArrayFree(&stVisited);
}

bool SharedWithParent(const AI_st_CodeRecord* pstRecord, AI_st_CodeRecord* const* ppParentRecords, u32 ulParentCount,
                      u32 ulIndex)
{
    return ppParentRecords && ulIndex < ulParentCount && ppParentRecords[ulIndex] == pstRecord;
}

// The model's own records: their references released, then freed.
void FreeOwnRecords(AI_st_Model* pModel)
{
    const AI_st_Model* pParent = pModel->m_pstParent;
    for (u32 i = 0; i < pModel->m_ucStateCount; ++i) {
        AI_st_CodeRecord* p = pModel->m_ppstStates[i];
        if (!p || (pParent && SharedWithParent(p, pParent->m_ppstStates, pParent->m_ucStateCount, i)))
            continue;
        AI_fn_vReleaseCodeReferences(p);
        FreeRecord(p);
    }
    for (u32 i = 0; i < pModel->m_uwFunctionCount; ++i) {
        AI_st_CodeRecord* p = pModel->m_ppstFunctions ? pModel->m_ppstFunctions[i] : nullptr;
        if (!p || (pParent && SharedWithParent(p, pParent->m_ppstFunctions, pParent->m_uwFunctionCount, i)))
            continue;
        AI_fn_vReleaseCodeReferences(p);
        FreeRecord(p);
    }
    ENG_fn_vAlignedFree16(pModel->m_ppstStates);
    ENG_fn_vAlignedFree16(pModel->m_ppstFunctions);
    pModel->m_ppstStates = nullptr;
    pModel->m_ppstFunctions = nullptr;
}

void StopWaiting(AI_st_Model* pChild)
{
    AI_st_Model* pParent = pChild->m_pstParent;
    if (!pParent || !(pChild->m_ucFlags & AI_C_ucModelWaitsParent) || !pParent->m_pstWaitingList)
        return;
    ENG_st_Array* pList = pParent->m_pstWaitingList;
    auto** pp = ENG_fn_pArrayData<AI_st_Model*>(pList);
    u32 ulKept = 0;
    for (u32 i = 0; i < pList->m_ulCount; ++i)
        if (pp[i] != pChild)
            pp[ulKept++] = pp[i];
    pList->m_ulCount = ulKept;
}

// Children still waiting for a parent that goes away run without it.
void ReleaseWaitingChildren(AI_st_Model* pModel)
{
    ENG_st_Array* pList = pModel->m_pstWaitingList;
    if (!pList)
        return;
    pModel->m_pstWaitingList = nullptr;
    pModel->m_ucFlags &= ~AI_C_ucModelHasWaiting;
    auto** pp = ENG_fn_pArrayData<AI_st_Model*>(pList);
    for (u32 i = 0; i < pList->m_ulCount; ++i) {
        pp[i]->m_pstParent = nullptr;
        BecomeReady(pp[i]);
    }
    ENG_fn_vArrayFree(pList);
    ENG_fn_vAlignedFree16(pList);
}

void Destroy(AI_st_Model* pModel);

// The parent counted the child when the child inherited from it.
void LeaveParent(AI_st_Model* pParent)
{
    const u32 ulChildren = pParent->m_uwChildWord & AI_C_uwChildCount;
    const u32 ulLeft = ulChildren ? ulChildren - 1 : 0;
    pParent->m_uwChildWord = u16((pParent->m_uwChildWord & ~AI_C_uwChildCount) | ulLeft);
    if (ulLeft == 0 && (pParent->m_uwChildWord & AI_C_uwFreePending))
        Destroy(pParent);
}

// Frees everything the model still holds, then releases its used models
// and lets its parent go.
void Destroy(AI_st_Model* pModel)
{
    FreeOwnRecords(pModel);
    AI_fn_lReleaseMemoryStrings(pModel->m_pstStaticDescriptor, pModel->m_pStaticData, pModel->m_ulStaticSize);
    AI_fn_vFreeScriptData(pModel->m_pStaticData);
    AI_fn_vFreeMemoryDescriptor(pModel->m_pstStaticDescriptor);
    AI_fn_vFreeMemoryDescriptor(pModel->m_pstObjectDescriptor);
    AI_fn_vFreeNameTable(pModel->m_pstNameTable);
    FreeWaitingList(pModel);

    AI_st_Model* pParent = pModel->m_pstParent;
    const bool bCounted = pParent && (pModel->m_ucFlags & AI_C_ucModelReady);
    AI_st_Model* apstUsed[AI_C_ulMaxUsedModels];
    const u32 ulUsed = pModel->m_wUsedModelCount > 0 ? u32(pModel->m_wUsedModelCount) : 0;
    std::memcpy(apstUsed, pModel->m_apstUsedModels, ulUsed * sizeof(AI_st_Model*));
    // The next model made may land here: a number a script kept of this one
    // must not name it.
    AI_fn_vScriptNamedThingFreed(pModel);
    ENG_fn_vAlignedFree16(pModel);

    for (u32 i = 0; i < ulUsed; ++i) {
        AI_st_Model* pUsed = apstUsed[i];
        if (!pUsed)
            continue;
        SetHeldCount(pUsed, HeldCount(pUsed) ? HeldCount(pUsed) - 1u : 0u);
        AI_fn_vReleaseModel(pUsed);
    }
    if (bCounted)
        LeaveParent(pParent);
}

// A model that could not be read: out of the table and freed; it took no
// reference yet.
void DiscardModel(AI_st_Model* pModel)
{
    RemoveFromTable(pModel);
    pModel->m_wUsedModelCount = 0;
    pModel->m_pstParent = nullptr;
    Destroy(pModel);
}

}  // namespace

// ---------------------------------------------------------------- the table

u32 AI_fn_ulGetModelCount()
{
    return g_ulModelCount;
}

AI_st_Model* AI_fn_pstGetModel(u32 ulIndex)
{
    return ulIndex < g_ulModelCount ? g_apstModels[ulIndex] : nullptr;
}

bool AI_fn_bIsModel(const void* pModel)
{
    if (!pModel)
        return false;
    for (u32 i = 0; i < g_ulModelCount; ++i)
        if (g_apstModels[i] == pModel)
            return true;
    return false;
}

AI_st_Model* AI_fn_pstNewModel()
{
    if (g_ulModelCount >= AI_C_ulMaxModels) {
        Trov::LogF(Trov::LogError, "AI: the model table holds %u models; no more is made\n", AI_C_ulMaxModels);
        return nullptr;
    }
    auto* pModel = static_cast<AI_st_Model*>(ENG_fn_pAlignedAlloc16(sizeof(AI_st_Model)));
    if (!pModel)
        return nullptr;
    std::memset(pModel, 0, sizeof(AI_st_Model));
    pModel->m_ucInitEntry = AI_C_ucNoEntry;
    pModel->m_ucExitEntry = AI_C_ucNoEntry;
    pModel->m_uwTableIndex = u16(g_ulModelCount);
    g_apstModels[g_ulModelCount++] = pModel;
    return pModel;
}

AI_st_Model* AI_fn_pstGetLoadedModel(u32 ulKey)
{
    return static_cast<AI_st_Model*>(BIG_fn_pGetObjectOfKey(ulKey, AI_C_uwTypeModel));
}

// ---------------------------------------------------------------- loading

void* AI_fn_pstLoadModel(s32 lIndex, void*, u32, u32)
{
    const u32 ulSize = BIG_fn_ulOpenEntry(lIndex);
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    if (!pBuffer || !pBuffer->m_pstRecord)
        return nullptr;
    AI_st_Model* pModel = AI_fn_pstNewModel();
    if (!pModel)
        return nullptr;
    if (ulSize == 0) {
        BecomeReady(pModel);
        return pModel;
    }

    const BIG_Key ulKey = BIG_fn_ulIndexToKey(lIndex);
    ENG_st_Array stRequests{};  // descriptor references
    ENG_st_Array stCodeKeys{};  // u32 keys of the code records' references
    ENG_st_Array stUsed{};      // used-model requests
    ENG_st_Array stParent{};
    auto Reject = [&](const char* szWhy) -> void* {
        Trov::LogF(Trov::LogError, "AI: model 0x%08X refused: %s\n", ulKey, szWhy);
        ENG_fn_vArrayFree(&stRequests);
        ENG_fn_vArrayFree(&stCodeKeys);
        ENG_fn_vArrayFree(&stUsed);
        ENG_fn_vArrayFree(&stParent);
        DiscardModel(pModel);
        return nullptr;
    };

    if (LOA_fn_ulRemaining(pBuffer) < 20)
        return Reject("shorter than its header");
    const u32 ulStaticSize = LOA_fn_ulReadInt(pBuffer);
    const u32 ulObjectSize = LOA_fn_ulReadInt(pBuffer);
    const u32 ulStates = LOA_fn_ulReadInt(pBuffer);
    const u32 ulFunctions = LOA_fn_ulReadInt(pBuffer);
    const u32 ulUsed = LOA_fn_uwReadShort(pBuffer);
    const u32 ulFlags = LOA_fn_uwReadShort(pBuffer);
    if (ulStates > 0xFF || ulFunctions > 0xFFFF)
        return Reject("more states or functions than a model holds");
    if (ulUsed > AI_C_ulMaxUsedModels)
        return Reject("more than 192 used models");
    if (ulStaticSize > AI_C_ulMaxModelMemory || ulObjectSize > AI_C_ulMaxModelMemory)
        return Reject("more than 1 MB of static data or object memory");
    pModel->m_ulStaticSize = ulStaticSize;
    pModel->m_ulObjectMemorySize = ulObjectSize;

    if (ulStaticSize) {
        pModel->m_pstStaticDescriptor = AI_fn_pReadMemoryDescriptor(pBuffer, ulStaticSize, &stRequests);
        if (!pModel->m_pstStaticDescriptor)
            return Reject("damaged static descriptor");
        pModel->m_pStaticData = static_cast<u8*>(AI_fn_pvNewScriptData(ulStaticSize));
        if (!pModel->m_pStaticData)
            return Reject("no room for its static data");
        std::memset(pModel->m_pStaticData, 0, ulStaticSize);
    }
    if (ulObjectSize) {
        pModel->m_pstObjectDescriptor = AI_fn_pReadMemoryDescriptor(pBuffer, ulObjectSize, &stRequests);
        if (!pModel->m_pstObjectDescriptor)
            return Reject("damaged object memory descriptor");
    }

    // The records, state count then function count blocks.
    if (ulStates) {
        pModel->m_ppstStates = static_cast<AI_st_CodeRecord**>(ENG_fn_pAlignedAlloc16(ulStates * u32(sizeof(void*))));
        if (!pModel->m_ppstStates)
            return Reject("no room for its states");
        std::memset(pModel->m_ppstStates, 0, ulStates * sizeof(void*));
    }
    pModel->m_ucStateCount = u8(ulStates);
    char szWhy[128];
    const char* szRecord = nullptr;
    for (u32 i = 0; i < ulStates; ++i)
        if (!ReadCodeBlock(pBuffer, AI_C_ulStateHeader, &pModel->m_ppstStates[i], &stCodeKeys, &szRecord)) {
            std::snprintf(szWhy, sizeof szWhy, "state record %u: %s", i, szRecord);
            return Reject(szWhy);
        }
    if (ulFunctions) {
        pModel->m_ppstFunctions =
            static_cast<AI_st_CodeRecord**>(ENG_fn_pAlignedAlloc16(ulFunctions * u32(sizeof(void*))));
        if (!pModel->m_ppstFunctions)
            return Reject("no room for its functions");
        std::memset(pModel->m_ppstFunctions, 0, ulFunctions * sizeof(void*));
    }
    pModel->m_uwFunctionCount = u16(ulFunctions);
    for (u32 i = 0; i < ulFunctions; ++i)
        if (!ReadCodeBlock(pBuffer, AI_C_ulFunctionHeader, &pModel->m_ppstFunctions[i], &stCodeKeys, &szRecord)) {
            std::snprintf(szWhy, sizeof szWhy, "function record %u: %s", i, szRecord);
            return Reject(szWhy);
        }

    // Used models and the parent: references of type 1312, anything else
    // counts as none.
    if (ReferencesLeft(pBuffer) < ulUsed + ((ulFlags & kHasParent) ? 1 : 0))
        return Reject("fewer references than it names");
    pModel->m_wUsedModelCount = s16(ulUsed);
    for (u32 i = 0; i < ulUsed; ++i) {
        const BIG_Key ulUsedKey = LOA_fn_ulReadReference(pBuffer);
        if (BIG_fn_uwGetKeyType(ulUsedKey) == AI_C_uwTypeModel &&
            !AI_fn_bAddReferenceRequest(&stUsed, ulUsedKey, reinterpret_cast<void**>(&pModel->m_apstUsedModels[i]), 0))
            return Reject("no room for its requests");
    }
    if (ulFlags & kHasParent) {
        const BIG_Key ulParentKey = LOA_fn_ulReadReference(pBuffer);
        if (BIG_fn_uwGetKeyType(ulParentKey) == AI_C_uwTypeModel &&
            !AI_fn_bAddReferenceRequest(&stParent, ulParentKey, reinterpret_cast<void**>(&pModel->m_pstParent), 0))
            return Reject("no room for its requests");
    }
    if (ulFlags & kHasEntries) {
        if (LOA_fn_ulRemaining(pBuffer) < 2)
            return Reject("shorter than its entries");
        pModel->m_ucInitEntry = LOA_fn_ucReadByte(pBuffer);
        pModel->m_ucExitEntry = LOA_fn_ucReadByte(pBuffer);
    }
    if (ulFlags & kHasNameTable) {
        pModel->m_pstNameTable = AI_fn_pReadNameTable(pBuffer);
        if (!pModel->m_pstNameTable)
            return Reject("damaged name table");
    }
    if (LOA_fn_bIsOverrun(pBuffer))
        return Reject("shorter than its fields");

    // Accepted: the requests, in the order of the reference list.
    AI_fn_ulIssueReferenceRequests(&stRequests);

    ENG_st_Array stCode{};
    const u32* pulCodeKeys = ENG_fn_pArrayData<u32>(&stCodeKeys);
    u32 ulNextKey = 0;
    auto QueueRecord = [&](AI_st_CodeRecord* pstRecord) {
        for (u32 i = 0; pstRecord && i < pstRecord->m_uwReferenceCount; ++i) {
            const BIG_Key ulRef = pulCodeKeys[ulNextKey++];
            // Models are named without a reference; everything else is held.
            const u8 bAddRef = BIG_fn_uwGetKeyType(ulRef) == AI_C_uwTypeModel ? 0 : 1;
            AI_fn_bAddReferenceRequest(&stCode, ulRef, &pstRecord->m_ppResources[i], bAddRef);
        }
    };
    for (u32 i = 0; i < ulStates; ++i)
        QueueRecord(pModel->m_ppstStates[i]);
    for (u32 i = 0; i < ulFunctions; ++i)
        QueueRecord(pModel->m_ppstFunctions[i]);
    ENG_fn_vArrayFree(&stCodeKeys);
    RequestWithCompletion(&OnCodeReferences, pModel, &stCode);

    if (stUsed.m_ulCount)
        RequestWithCompletion(&OnUsedModels, pModel, &stUsed);
    if (ulFlags & kHasParent) {
        pModel->m_ucFlags |= AI_C_ucModelWaitsParent;
        RequestWithCompletion(&OnParent, pModel, &stParent);
    } else {
        BecomeReady(pModel);
    }
    return pModel;
}

// ---------------------------------------------------------------- release

bool AI_fn_bHoldModel(AI_st_Model* pModel)
{
    static ENG_st_HolderKind s_stKind("AI: model");
    return pModel && ENG_fn_bTakeHolder(&pModel->m_wRefCount, &s_stKind);
}

void AI_fn_vReleaseModel(AI_st_Model* pModel)
{
    if (!pModel)
        return;
    --pModel->m_wRefCount;
    if (pModel->m_wRefCount > 0 && pModel->m_wRefCount != HeldCount(pModel))
        return;
    if (pModel->m_wRefCount > 0 && pModel->m_wUsedModelCount > 0)
        CycleCheck(pModel);
    if (pModel->m_wRefCount > 0)
        return;

    BIG_fn_bForgetObject(pModel);
    RemoveFromTable(pModel);
    StopWaiting(pModel);
    ReleaseWaitingChildren(pModel);
    // Children share its records, its statics and the models its code names:
    // all of them stay until the last child goes.
    if (pModel->m_uwChildWord & AI_C_uwChildCount) {
        pModel->m_uwChildWord |= AI_C_uwFreePending;
        return;
    }
    Destroy(pModel);
}

u8* AI_fn_pTranslateAddress(AI_st_Model* pModel, u32 ulOffset)
{
    for (u32 ulUp = 0; ulUp < AI_C_ulParentLine && pModel && pModel->m_pstParent &&
                       ulOffset < pModel->m_pstParent->m_ulStaticSize;
         ++ulUp)
        pModel = pModel->m_pstParent;
    if (!pModel || !pModel->m_pStaticData || ulOffset >= pModel->m_ulStaticSize)
        return nullptr;
    return pModel->m_pStaticData + ulOffset;
}

void AI_fn_vResetModelStatics(u32 ulLevel)
{
    for (u32 i = 0; i < g_ulModelCount; ++i) {
        AI_st_Model* pModel = g_apstModels[i];
        if (pModel->m_pstStaticDescriptor)
            AI_fn_lResetMemory(pModel->m_pstStaticDescriptor, pModel->m_pStaticData, pModel->m_ulStaticSize, ulLevel);
    }
}

void AI_fn_vReleaseCodeReferences(const AI_st_CodeRecord* pstRecord)
{
    if (!pstRecord)
        return;
    for (u32 i = 0; i < pstRecord->m_uwReferenceCount; ++i)
        if (void* pResource = pstRecord->m_ppResources[i]) {
            pstRecord->m_ppResources[i] = nullptr;
            AI_fn_vReleaseCodeReference(pResource);
        }
}

AI_st_CodeRecord* AI_fn_pstGetStateRecord(const AI_st_Model* pModel, u32 ulState)
{
    return pModel && ulState < pModel->m_ucStateCount ? pModel->m_ppstStates[ulState] : nullptr;
}

AI_st_CodeRecord* AI_fn_pstGetFunctionRecord(const AI_st_Model* pModel, u32 ulFunction)
{
    if (!pModel)
        return nullptr;
    for (u32 ulUp = 0; ulUp < AI_C_ulParentLine && (pModel->m_ucFlags & AI_C_ucModelParentFunctions) &&
                       pModel->m_pstParent;
         ++ulUp)
        pModel = pModel->m_pstParent;
    return ulFunction < pModel->m_uwFunctionCount && pModel->m_ppstFunctions ? pModel->m_ppstFunctions[ulFunction]
                                                                             : nullptr;
}
