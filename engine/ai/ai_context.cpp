#include "engine/ai/ai_context.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/ai/ai_conditions.h"
#include "engine/ai/ai_module.h"
#include "engine/foundation/big_key_manager.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

AI_st_Context* AI_g_pstContext = nullptr;
AI_st_RunState AI_g_astSaveStack[AI_C_ulSaveDepth];
u32 AI_g_ulSaveDepth = 0;

namespace {

// Before AI start (and after AI close) the world still collects objects for
// the AI; they wait here.
ENG_st_Array s_stDetachedList;

// The errors logged since AI start (or the last report): a fault met every
// frame is logged once and its repeats counted. When the list is full, a new
// error is still logged each time rather than hidden, except inside a run:
// there a run says up to AI_C_ulUnlistedLines of them and the ones past that
// are counted and the count reported, so a script raising errors in a loop
// cannot make each of its nodes a line of output.
// The text is kept as a copy: callers often format it into a buffer of their
// own, which the next error (or the report at close) would find rewritten.
struct LoggedError {
    char m_szWhat[96];
    BIG_Key m_ulModelKey;
    u32 m_ulState;
    u32 m_ulFunction;  // kNoFunction: the state's own record
    s64 m_llOffset;    // kTranslated: a module's behaviour ran
    u32 m_ulRepeats;
};
constexpr u32 kLoggedErrorSlots = 256;
constexpr u32 kNoFunction = ~0u;
constexpr s64 kTranslated = -2;
// An error is found by its hash: the budget charges it a fixed price
// (AI_C_ulErrorNodes), which a walk of the whole list with a text
// comparison each would exceed many times over once the list fills. Twice
// the list's slots keep the probes short.
constexpr u32 kErrorHashSlots = 2 * kLoggedErrorSlots;

// One list for every thread that runs scripts, under its lock; the bound of
// lines is each thread's own, as its runs are (an outermost run ending on
// one thread leaves the bound of a run still going on another), and so is
// the slot its last error counted in.
struct ErrorList {
    std::mutex m_oLock;
    LoggedError m_astErrors[kLoggedErrorSlots];
    u16 m_auwHash[kErrorHashSlots];  // index + 1 of the error hashed there; 0: none
    u32 m_ulCount = 0;
    u32 m_ulUnsaid = 0;  // errors past the list not said
    u64 m_ullGeneration = 0;  // a new one each time the list is forgotten
    u64 m_ullComparisons = 0;
};
ErrorList s_oErrors;
// Read without the list's lock by the once-said lines of engine functions.
std::atomic<u64> s_ullForgettings{0};

thread_local u32 t_ulUnlistedLeft = ~0u;  // lines this thread's run may still say past the list (all ones: no run)
// The slot the thread's last error counted in, the list's generation then
// and the model it ran: a run that meets one fault over and over counts it
// there without a key lookup or a hash of its text.
struct LastError {
    u64 m_ullGeneration = ~u64(0);
    u32 m_ulSlot = 0;
    const void* m_pModel = nullptr;
};
thread_local LastError t_stLast;

u32 ErrorHash(const LoggedError& e)
{
    u64 h = 0xcbf29ce484222325ull;
    const auto Mix = [&h](u64 v) { h = (h ^ v) * 0x100000001b3ull; };
    for (const char* p = e.m_szWhat; *p; ++p)
        Mix(u8(*p));
    Mix(e.m_ulModelKey);
    Mix(e.m_ulState);
    Mix(e.m_ulFunction);
    Mix(u64(e.m_llOffset));
    return u32(h ^ (h >> 32)) & (kErrorHashSlots - 1);
}

// The slot of an error logged before (its repeat counted there), or of one
// listed now; -1 when the list is full. *pbSay: the error is to be logged
// now. Under the list's lock.
s32 Listed(const LoggedError& stError, bool* pbSay)
{
    ErrorList& l = s_oErrors;
    *pbSay = false;
    u32 h = ErrorHash(stError);
    for (; l.m_auwHash[h]; h = (h + 1) & (kErrorHashSlots - 1)) {
        ++l.m_ullComparisons;
        LoggedError& e = l.m_astErrors[l.m_auwHash[h] - 1];
        if (e.m_llOffset == stError.m_llOffset && e.m_ulState == stError.m_ulState &&
            e.m_ulFunction == stError.m_ulFunction && e.m_ulModelKey == stError.m_ulModelKey &&
            std::strcmp(e.m_szWhat, stError.m_szWhat) == 0) {
            ++e.m_ulRepeats;
            return s32(l.m_auwHash[h] - 1);
        }
    }
    if (l.m_ulCount < kLoggedErrorSlots) {
        *pbSay = true;
        l.m_astErrors[l.m_ulCount] = stError;
        l.m_auwHash[h] = u16(l.m_ulCount + 1);
        return s32(l.m_ulCount++);
    }
    if (t_ulUnlistedLeft == 0) {
        ++l.m_ulUnsaid;
        return -1;
    }
    if (t_ulUnlistedLeft != ~0u)
        --t_ulUnlistedLeft;
    *pbSay = true;
    return -1;
}

// Under the list's lock.
void ForgetLoggedErrors()
{
    ErrorList& l = s_oErrors;
    l.m_ulCount = 0;
    l.m_ulUnsaid = 0;
    std::memset(l.m_auwHash, 0, sizeof l.m_auwHash);
    ++l.m_ullGeneration;
    s_ullForgettings.fetch_add(1, std::memory_order_release);
}

void ClearPending(AI_st_Context* pContext)
{
    std::memset(pContext->m_astPending, 0, sizeof pContext->m_astPending);
    pContext->m_ulPendingCount = 0;
    pContext->m_ucApplying = 0;
}

}  // namespace

AI_st_Context* AI_fn_pstCreateContext()
{
    if (AI_g_pstContext)
        return AI_g_pstContext;
    auto* pContext = static_cast<AI_st_Context*>(ENG_fn_pAlignedAlloc16(sizeof(AI_st_Context)));
    auto* pulStack = static_cast<u32*>(ENG_fn_pAlignedAlloc16(AI_C_ulStackBytes));
    if (!pContext || !pulStack) {
        ENG_fn_vAlignedFree16(pContext);
        ENG_fn_vAlignedFree16(pulStack);
        Trov::LogF(Trov::LogError, "AI: the AI context cannot be allocated\n");
        return nullptr;
    }
    std::memset(static_cast<void*>(pContext), 0, sizeof(AI_st_Context));
    std::memset(pulStack, 0, AI_C_ulStackBytes);
    pContext->m_pulStackBase = pulStack;
    pContext->m_pulStackEnd = pulStack + AI_C_ulStackCells;
    pContext->m_pulStackTop = pulStack;
    pContext->m_pulStackFloor = pulStack;
    AI_fn_vInitContext(pContext);
    AI_g_ulSaveDepth = 0;
    AI_g_pstContext = pContext;
    return pContext;
}

void AI_fn_vDestroyContext()
{
    AI_st_Context* pContext = AI_g_pstContext;
    if (!pContext)
        return;
    AI_fn_vClearContext(pContext);
    AI_g_pstContext = nullptr;
    AI_g_ulSaveDepth = 0;
    ENG_fn_vAlignedFree16(pContext->m_pulStackBase);
    ENG_fn_vAlignedFree16(pContext);
}

void AI_fn_vInitContext(AI_st_Context* pContext)
{
    pContext->m_pNextNode = nullptr;
    std::memset(pContext->m_apfnConditions, 0, sizeof pContext->m_apfnConditions);
    pContext->m_apfnConditions[1] = &AI_fn_bCondWaitTime;
    pContext->m_apfnConditions[2] = &AI_fn_bCondMessageWaiting;
    pContext->m_apfnConditions[3] = &AI_fn_bCondRequestGone;
    pContext->m_apfnConditions[4] = &AI_fn_bCondRequestGoneAlt;
    pContext->m_apfnConditions[5] = &AI_fn_bCondFrameCount;
    pContext->m_stLeavingObjects.m_ulCount = 0;
    ClearPending(pContext);
    pContext->m_ucPassRunning = 0;
    pContext->m_ulCallDepth = 0;
    pContext->m_ucFailed = 0;
    pContext->m_ulNodesLeft = AI_C_ulNodeBudget;
    pContext->m_ulChangesLeft = AI_C_ulStateChanges;
    pContext->m_pstKeptCalls = nullptr;
    pContext->m_ulTargetGranted = 0;
    AI_fn_vRunOutsideRecords(pContext);
    pContext->m_pStackFloor = nullptr;
    pContext->m_pstLeavingObject = nullptr;
    pContext->m_ucLeavingTrack = 0;
    pContext->m_lLeaveTarget = -1;
    pContext->m_ucInBehaviour = 0;
    std::lock_guard<std::mutex> oHold(s_oErrors.m_oLock);
    ForgetLoggedErrors();
}

void AI_fn_vClearContext(AI_st_Context* pContext)
{
    AI_fn_vReportRepeatedErrors();
    pContext->m_pNextNode = nullptr;
    ENG_fn_vArrayFree(&pContext->m_stLeavingObjects);
    ClearPending(pContext);
    pContext->m_ucPassRunning = 0;
}

bool AI_fn_bSaveRunState(AI_st_Context* pContext)
{
    if (AI_g_ulSaveDepth >= AI_C_ulSaveDepth) {
        AI_fn_vRaiseError(pContext, "more than 32 nested runs");
        return false;
    }
    AI_st_RunState& r = AI_g_astSaveStack[AI_g_ulSaveDepth++];
    r.m_pstRunningObject = pContext->m_pstRunningObject;
    r.m_pstCurrentBlock = pContext->m_pstCurrentBlock;
    r.m_pstCurrentModel = pContext->m_pstCurrentModel;
    r.m_pstTrackEntry = pContext->m_pstTrackEntry;
    r.m_ucModelIndex = pContext->m_ucModelIndex;
    r.m_pstTargetObject = pContext->m_pstTargetObject;
    r.m_pstVariableBlock = pContext->m_pstVariableBlock;
    r.m_pstVariableModel = pContext->m_pstVariableModel;
    r.m_ucVariableModelIndex = pContext->m_ucVariableModelIndex;
    r.m_ucStateIndex = pContext->m_ucStateIndex;
    r.m_uwFunctionIndex = pContext->m_uwFunctionIndex;
    r.m_ucTrackIndex = pContext->m_ucTrackIndex;
    r.m_pStateRecord = pContext->m_pStateRecord;
    r.m_pFunctionRecord = pContext->m_pFunctionRecord;
    r.m_pulStackTop = pContext->m_pulStackTop;
    r.m_pulFrameBase = pContext->m_pulFrameBase;
    r.m_pulRunBase = pContext->m_pulRunBase;
    r.m_pulStackFloor = pContext->m_pulStackFloor;
    r.m_pNextNode = pContext->m_pNextNode;
    r.m_pCodeEnd = pContext->m_pCodeEnd;
    r.m_ulFrameBytes = pContext->m_ulFrameBytes;
    return true;
}

u8* AI_fn_pRestoreRunState(AI_st_Context* pContext)
{
    if (AI_g_ulSaveDepth == 0) {
        AI_fn_vRaiseError(pContext, "a run state restored that was never saved");
        return pContext->m_pNextNode;
    }
    const AI_st_RunState& r = AI_g_astSaveStack[--AI_g_ulSaveDepth];
    pContext->m_pstRunningObject = r.m_pstRunningObject;
    pContext->m_pstCurrentBlock = r.m_pstCurrentBlock;
    pContext->m_pstCurrentModel = r.m_pstCurrentModel;
    pContext->m_pstTrackEntry = r.m_pstTrackEntry;
    pContext->m_ucModelIndex = r.m_ucModelIndex;
    pContext->m_pstTargetObject = r.m_pstTargetObject;
    pContext->m_pstVariableBlock = r.m_pstVariableBlock;
    pContext->m_pstVariableModel = r.m_pstVariableModel;
    pContext->m_ucVariableModelIndex = r.m_ucVariableModelIndex;
    pContext->m_ucStateIndex = r.m_ucStateIndex;
    pContext->m_uwFunctionIndex = r.m_uwFunctionIndex;
    pContext->m_ucTrackIndex = r.m_ucTrackIndex;
    pContext->m_pStateRecord = r.m_pStateRecord;
    pContext->m_pFunctionRecord = r.m_pFunctionRecord;
    pContext->m_pulStackTop = r.m_pulStackTop;
    pContext->m_pulFrameBase = r.m_pulFrameBase;
    pContext->m_pulRunBase = r.m_pulRunBase;
    pContext->m_pulStackFloor = r.m_pulStackFloor;
    pContext->m_pNextNode = r.m_pNextNode;
    pContext->m_pCodeEnd = r.m_pCodeEnd;
    pContext->m_ulFrameBytes = r.m_ulFrameBytes;
    return pContext->m_pNextNode;
}

namespace {

// Where an error stands: the node's offset within the record it belongs to
// (the called function's while one runs). A node pointer outside that
// record (left by a run that stood elsewhere) names nothing: -1.
s64 NodeOffset(const AI_st_Context* c, const u8* pRecord)
{
    const uintptr_t ulNode = reinterpret_cast<uintptr_t>(c->m_pNextNode);
    const uintptr_t ulRecord = reinterpret_cast<uintptr_t>(pRecord);
    if (!pRecord || !ulNode || ulNode < ulRecord || ulNode > reinterpret_cast<uintptr_t>(c->m_pCodeEnd))
        return -1;
    return s64(ulNode - ulRecord);
}

// "state 2, function 3, node offset 16": the place an error line names.
void SayPlace(const LoggedError& e, char* szOut, size_t ulSize)
{
    char szFunction[24] = "";
    if (e.m_ulFunction != kNoFunction)
        std::snprintf(szFunction, sizeof szFunction, ", function %u", e.m_ulFunction);
    char szState[24] = "no track's state";
    if (e.m_ulState != AI_C_ucNoState)
        std::snprintf(szState, sizeof szState, "state %u", e.m_ulState);
    if (e.m_llOffset == kTranslated)
        std::snprintf(szOut, ulSize, "%s%s, in translated code, which names no node", szState, szFunction);
    else
        std::snprintf(szOut, ulSize, "%s%s, node offset %lld", szState, szFunction,
                      static_cast<long long>(e.m_llOffset));
}

}  // namespace

void AI_fn_vLogError(const AI_st_Context* pContext, const char* szWhat)
{
    if (pContext->m_ucFailed)
        return;
    const bool bFunction = pContext->m_pFunctionRecord != nullptr;
    const u8* pRecord = bFunction ? pContext->m_pFunctionRecord : pContext->m_pStateRecord;
    // A run nested in a behaviour's takes its own mode: interpreted, it names its nodes.
    const bool bTranslated = pContext->m_ucInBehaviour && AI_g_ucCompiledMode;
    const s64 llOffset = bTranslated ? kTranslated : NodeOffset(pContext, pRecord);
    const u32 ulFunction = bFunction && !bTranslated ? u32(pContext->m_uwFunctionIndex) : kNoFunction;
    ErrorList& l = s_oErrors;
    {
        std::lock_guard<std::mutex> oHold(l.m_oLock);
        LastError& r = t_stLast;
        if (r.m_ullGeneration == l.m_ullGeneration && r.m_pModel == pContext->m_pstCurrentModel) {
            ++l.m_ullComparisons;
            LoggedError& e = l.m_astErrors[r.m_ulSlot];
            if (e.m_ulState == pContext->m_ucStateIndex && e.m_ulFunction == ulFunction && e.m_llOffset == llOffset &&
                std::strncmp(e.m_szWhat, szWhat, sizeof e.m_szWhat - 1) == 0) {
                ++e.m_ulRepeats;
                return;
            }
        }
    }
    const BIG_Key ulModelKey = BIG_fn_lGetKeyOfObject(pContext->m_pstCurrentModel);
    LoggedError stError{{}, ulModelKey, u32(pContext->m_ucStateIndex), ulFunction, llOffset, 0};
    std::snprintf(stError.m_szWhat, sizeof stError.m_szWhat, "%s", szWhat);
    bool bSay = false;
    {
        std::lock_guard<std::mutex> oHold(l.m_oLock);
        const s32 lSlot = Listed(stError, &bSay);
        t_stLast = lSlot < 0 ? LastError{} : LastError{l.m_ullGeneration, u32(lSlot), pContext->m_pstCurrentModel};
    }
    if (!bSay)
        return;
    char szPlace[96];
    SayPlace(stError, szPlace, sizeof szPlace);
    Trov::LogF(Trov::LogError, "AI error: %s (model 0x%08X, %s)\n", szWhat, ulModelKey, szPlace);
}

void AI_fn_vReportRepeatedErrors()
{
    ErrorList& l = s_oErrors;
    std::lock_guard<std::mutex> oHold(l.m_oLock);
    for (u32 i = 0; i < l.m_ulCount; ++i) {
        const LoggedError& e = l.m_astErrors[i];
        if (!e.m_ulRepeats)
            continue;
        char szPlace[96];
        SayPlace(e, szPlace, sizeof szPlace);
        Trov::LogF(Trov::LogError, "AI error: %s repeated %u more times (model 0x%08X, %s)\n", e.m_szWhat,
                   e.m_ulRepeats, e.m_ulModelKey, szPlace);
    }
    if (l.m_ulUnsaid)
        Trov::LogF(Trov::LogError, "AI error: %u more errors in runs, past the %u listed, were not logged one by one\n",
                   l.m_ulUnsaid, kLoggedErrorSlots);
    ForgetLoggedErrors();
}

bool AI_fn_bFirstSaid(AI_st_SaidOnce* pSaid, u16 uwId)
{
    if (!pSaid || uwId >= AI_C_ulFunctionSlots)
        return false;
    const u64 ullNow = s_ullForgettings.load(std::memory_order_acquire);
    u64 ullSeen = pSaid->m_ullForgotten.load(std::memory_order_acquire);
    // One thread clears; a line another says meanwhile may be said twice,
    // never lost.
    if (ullSeen != ullNow && pSaid->m_ullForgotten.compare_exchange_strong(ullSeen, ullNow))
        for (std::atomic<u8>& ucSaid : pSaid->m_aucSaid)
            ucSaid.store(0, std::memory_order_relaxed);
    const u8 ucBit = u8(1u << (uwId & 7));
    return !(pSaid->m_aucSaid[uwId >> 3].fetch_or(ucBit) & ucBit);
}

u64 AI_fn_ullLoggedErrorComparisons()
{
    std::lock_guard<std::mutex> oHold(s_oErrors.m_oLock);
    return s_oErrors.m_ullComparisons;
}

void AI_fn_vBoundUnlistedLines(bool bInRun)
{
    t_ulUnlistedLeft = bInRun ? AI_C_ulUnlistedLines : ~0u;
}

void AI_fn_vRaiseError(AI_st_Context* pContext, const char* szWhat)
{
    AI_fn_vLogError(pContext, szWhat);
    pContext->m_ucStop = 1;
    // The error's handling is paid from the run's budget: a script whose
    // calls fail in a loop ends with the budget, its next node failing it.
    pContext->m_ulNodesLeft -= pContext->m_ulNodesLeft < AI_C_ulErrorNodes ? pContext->m_ulNodesLeft : AI_C_ulErrorNodes;
}

void AI_fn_vFailRun(AI_st_Context* pContext, const char* szWhat)
{
    AI_fn_vRaiseError(pContext, szWhat);
    pContext->m_ucFailed = 1;
}

bool AI_fn_bPushCells(AI_st_Context* pContext, const u32* pulCells, u32 ulCount)
{
    // A cell not pushed leaves the cells under it where its reader looks:
    // nothing after it in the run may go on.
    if (u32(pContext->m_pulStackEnd - pContext->m_pulStackTop) < ulCount) {
        AI_fn_vFailRun(pContext, "value stack full");
        return false;
    }
    if (ulCount)
        std::memcpy(pContext->m_pulStackTop, pulCells, ulCount * 4u);
    pContext->m_pulStackTop += ulCount;
    return true;
}

namespace {

// A pop that would take more than lies above the running frame's top: the
// cells it would take are the frame's locals (or below the stack), which
// the popping node never pushed. The run goes no further on what it got.
[[gnu::cold]] void PopPastFloor(AI_st_Context* pContext, const char* szPastBase)
{
    AI_fn_vRefusePop(pContext, nullptr, szPastBase);
}

}  // namespace

void AI_fn_vRefusePop(AI_st_Context* pContext, const u8* pNode, const char* szPastBase)
{
    if (pNode)
        pContext->m_pNextNode = const_cast<u8*>(pNode);
    if (AI_fn_ulPoppableCells(pContext) + pContext->m_pulStackBase < pContext->m_pulStackTop)
        AI_fn_vFailRun(pContext, "a pop past the cells pushed would take the frame's locals");
    else
        AI_fn_vRaiseError(pContext, szPastBase);
    pContext->m_pulStackTop -= AI_fn_ulPoppableCells(pContext);
}

u32 AI_fn_ulPopCell(AI_st_Context* pContext)
{
    if (AI_fn_ulPoppableCells(pContext) == 0) {
        PopPastFloor(pContext, "value stack empty");
        return 0;
    }
    return *--pContext->m_pulStackTop;
}

u32* AI_fn_pPopBlock(AI_st_Context* pContext, u32 ulBytes)
{
    const u32 ulCells = ulBytes / 4 + (ulBytes % 4 ? 1 : 0);
    if (AI_fn_ulPoppableCells(pContext) < ulCells)
        PopPastFloor(pContext, "value stack holds less than the block popped");
    else
        pContext->m_pulStackTop -= ulCells;
    return pContext->m_pulStackTop;
}

void AI_fn_vPushMatrix(const void* pMatrix, AI_st_Context* pContext)
{
    u32 aulWords[16];
    std::memcpy(aulWords, pMatrix, sizeof aulWords);
    AI_fn_bPushCells(pContext, aulWords, 16);
}

ENG_st_Array* AI_fn_pstGetContextObjectList()
{
    return AI_g_pstContext ? &AI_g_pstContext->m_stLeavingObjects : &s_stDetachedList;
}

void AI_fn_vFreeContextObjectList()
{
    ENG_fn_vArrayFree(AI_fn_pstGetContextObjectList());
}
