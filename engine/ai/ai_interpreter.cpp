#include "engine/ai/ai_interpreter.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "engine/ai/ai_cell_object.h"
#include "engine/ai/ai_code_check.h"
#include "engine/ai/ai_function_table.h"
#include "engine/ai/ai_memory.h"
#include "engine/ai/ai_model.h"
#include "engine/ai/ai_module.h"
#include "engine/ai/ai_object.h"
#include "engine/ai/ai_script_data.h"
#include "engine/ai/ai_string_pool.h"
#include "engine/ai/ai_text_read.h"
#include "engine/ai/ai_tracks.h"
#include "engine/foundation/eng_clock.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_world.h"
#include "platform/aimodule/aim_values.h"
#include "trov/core/trov_block_room.h"
#include "trov/core/trov_bytes.h"
#include "trov/core/trov_cell.h"

u8 AI_g_aucScratch[AI_C_ulScratchBytes];

namespace {

// ---------------------------------------------------------------- node words

inline u32 Word(const u8* p)
{
    u32 w;
    std::memcpy(&w, p, 4);
    return w;
}
inline u16 Operand(const u8* p)
{
    return u16(p[2] | (p[3] << 8));
}
inline f32 AsFloat(u32 w)
{
    return AIM_fn_fFloat(w);
}
inline u32 AsWord(f32 f)
{
    return AIM_fn_ulBits(f);
}

// ---------------------------------------------------------------- stack

void FailAt(AI_st_Context* c, const u8* p, const char* szWhat);

// A push past the stack's end fails the run at the node that pushed (the
// context's node pointer may still name an earlier node).
[[gnu::noinline, gnu::cold]] void StackFullAt(AI_st_Context* c, const u8* pNode)
{
    FailAt(c, pNode, "value stack full");
}
inline void Push(AI_st_Context* c, const u8* pNode, u32 v)
{
    if (c->m_pulStackTop < c->m_pulStackEnd)
        *c->m_pulStackTop++ = v;
    else
        StackFullAt(c, pNode);
}
void RaiseAt(AI_st_Context* c, const u8* p, const char* szWhat);
// A pop past what was pushed is the popping node's fault: the context's node
// pointer may still name an earlier node (a call the statement before).
[[gnu::noinline, gnu::cold]] u32 PopEmptyAt(AI_st_Context* c, const u8* pNode)
{
    c->m_pNextNode = const_cast<u8*>(pNode);
    return AI_fn_ulPopCell(c);
}
inline u32 Pop(AI_st_Context* c, const u8* pNode)
{
    if (AI_fn_ulPoppableCells(c))
        return *--c->m_pulStackTop;
    return PopEmptyAt(c, pNode);
}
// Pops n cells into out (push order).
inline void PopCells(AI_st_Context* c, const u8* pNode, u32* out, u32 n)
{
    if (AI_fn_ulPoppableCells(c) < n) {
        AI_fn_vRefusePop(c, pNode, "value stack holds fewer cells than the node takes");
        std::memset(out, 0, n * 4u);
        return;
    }
    c->m_pulStackTop -= n;
    std::memcpy(out, c->m_pulStackTop, n * 4u);
}
inline void PushCells(AI_st_Context* c, const u8* pNode, const u32* p, u32 n)
{
    if (u32(c->m_pulStackEnd - c->m_pulStackTop) < n)
        StackFullAt(c, pNode);
    else
        AI_fn_bPushCells(c, p, n);
}
inline u8* Address(u32 cell)
{
    return static_cast<u8*>(Trov::CellToPointer(cell));
}
inline u32 Cell(const void* p)
{
    // The common case inline; a pointer that does not fit is reported by the
    // one conversion that knows how.
    return Trov::FitsCell(p) ? u32(reinterpret_cast<uintptr_t>(p)) : Trov::PointerToCell(p);
}

[[gnu::noinline]] u8* TooDeep(AI_st_Context* c, u8* p);

// Runs a node nested in the one running: an operand, a body. A statement's
// own nesting was bounded in levels when its record was proven; what is
// left is statements stacked on each other by script calls and nested runs,
// netted here, where the machine stack grows, by the stack the run has used
// (one compare: a count kept up on every operand costs the loop a tenth of
// its speed).
inline u8* Run(AI_st_Context* c, u8* p)
{
    if (static_cast<const u8*>(__builtin_frame_address(0)) < c->m_pStackFloor)
        return TooDeep(c, p);
    return AI_fn_pucRunNode(c, p);
}

bool InStack(const AI_st_Context* c, const void* p)
{
    const u8* b = static_cast<const u8*>(p);
    return b >= reinterpret_cast<const u8*>(c->m_pulStackBase) && b < reinterpret_cast<const u8*>(c->m_pulStackEnd);
}

u8* Scratch(u32 ulBytes)
{
    std::memset(AI_g_aucScratch, 0, ulBytes < AI_C_ulScratchBytes ? (ulBytes < 64 ? 64 : ulBytes) : AI_C_ulScratchBytes);
    return AI_g_aucScratch;
}

// The record whose frame runs: the function's, else the state's.
const u8* FrameRecord(const AI_st_Context* c)
{
    return c->m_pFunctionRecord ? c->m_pFunctionRecord : c->m_pStateRecord;
}

// Frame of the state's locals: lowers the top by them.
void DropStateLocals(AI_st_Context* c)
{
    const u32 n = AI_fn_ulRecordLocals(c->m_pStateRecord);
    c->m_pulStackTop = AI_fn_ulStackDepth(c) >= n ? c->m_pulStackTop - n : c->m_pulStackBase;
}

// A model named by a code word: loading turns a reference word into the
// loaded model's cell; a word left as a key names the loaded model of it.
AI_st_Model* ModelOfWord(u32 ulWord)
{
    auto* m = static_cast<AI_st_Model*>(Trov::CellToPointer(ulWord));
    return AI_fn_bIsModel(m) ? m : AI_fn_pstGetLoadedModel(ulWord);
}

AI_st_Model* StructureModel(u32 ulKey)
{
    return ModelOfWord(ulKey);
}

// ---------------------------------------------------------------- value sizes

struct KindSizes {
    u8 m_aucSize[128];
    constexpr KindSizes() : m_aucSize()
    {
        m_aucSize[1] = m_aucSize[2] = m_aucSize[3] = 1;
        m_aucSize[4] = m_aucSize[5] = m_aucSize[32] = 2;
        m_aucSize[6] = m_aucSize[7] = m_aucSize[8] = m_aucSize[11] = 4;
        m_aucSize[9] = 12;
        m_aucSize[10] = 64;
        for (u32 k = 12; k <= 24; ++k)
            m_aucSize[k] = 4;
        m_aucSize[33] = m_aucSize[34] = 4;
        for (u32 k = 65; k <= 87; ++k)
            m_aucSize[k] = 4;
        for (u32 k = 96; k <= 99; ++k)
            m_aucSize[k] = 4;
    }
};
constexpr KindSizes g_stSizes;

// The scalar kinds of one cell: signed, unsigned and float.
inline bool IsCellKind(u8 k)
{
    return k == 6 || k == 7 || k == 8;
}

// ---------------------------------------------------------------- errors

// An error names the node it stops at: the context's node pointer still
// holds where an earlier run ended, maybe in another record.
void RaiseAt(AI_st_Context* c, const u8* p, const char* szWhat)
{
    c->m_pNextNode = const_cast<u8*>(p);
    AI_fn_vRaiseError(c, szWhat);
}
void FailAt(AI_st_Context* c, const u8* p, const char* szWhat)
{
    c->m_pNextNode = const_cast<u8*>(p);
    AI_fn_vFailRun(c, szWhat);
}

// Work whose faults are raised away from its node (an engine function, a
// text's cost) stands the run at that node while it lasts, and hands the
// place back after: a later node's fault must not name it.
class StandAt {
public:
    StandAt(AI_st_Context* c, u8* p) : m_c(c), m_pBefore(c->m_pNextNode) { c->m_pNextNode = p; }
    ~StandAt() { m_c->m_pNextNode = m_pBefore; }
    StandAt(const StandAt&) = delete;
    StandAt& operator=(const StandAt&) = delete;

private:
    AI_st_Context* m_c;
    u8* m_pBefore;
};

u8* Invalid(AI_st_Context* c, u8* p)
{
    RaiseAt(c, p, "a node type that valid code never holds");
    return p;
}

// ---------------------------------------------------------------- constants (1)

u8* Constant(AI_st_Context* c, u8* p)
{
    const u8 k = p[0];
    const u16 op = Operand(p);
    switch (k) {
    case 1:
        Push(c, p, op != 0);
        return p + 4;
    case 2:
    case 4:
        Push(c, p, u32(s32(s16(op))));
        return p + 4;
    case 3:
    case 5:
    case 32:
        Push(c, p, op);
        return p + 4;
    case 9:
        if (op == 0xFFFF) {
            const u32 aZero[3] = {0, 0, 0};
            PushCells(c, p, aZero, 3);
            return p + 4;
        }
        Push(c, p, Word(p + 4));
        Push(c, p, Word(p + 8));
        Push(c, p, Word(p + 12));
        return p + 16;
    case 11:
    case 34:
        Push(c, p, Cell(p + 4));
        return p + 4u * ((op & 0x7FFFu) + 1u);
    default:
        if (op == 0xFFFF && k != 6 && k != 7) {
            Push(c, p, 0);
            return p + 4;
        }
        Push(c, p, Word(p + 4));
        return p + 8;
    }
}

// ---------------------------------------------------------------- variables (2-4, 7-9)

// The one-cell local of the running frame a variable node names, not
// indexed (most of what loops read and write); null for anything else, a
// local outside the frame among them, which VariableAt handles.
inline u8* FrameCellAt(const AI_st_Context* c, const u8* p)
{
    const u16 op = Operand(p);
    if (!IsCellKind(p[0]) || op == 0x7FFF || c->m_ucIndexPending || u32(op) + 4u > c->m_ulFrameBytes)
        return nullptr;
    return reinterpret_cast<u8*>(c->m_pulFrameBase) + op;
}

// Pushes a one-cell local's value (or address) and answers true; false,
// with nothing pushed, for any other variable.
template <bool kAddress>
inline bool PushFrameCell(AI_st_Context* c, const u8* p)
{
    u8* pAt = FrameCellAt(c, p);
    if (!pAt)
        return false;
    Push(c, p, kAddress ? Cell(pAt) : Word(pAt));
    return true;
}

// Cells free above the top.
inline ptrdiff_t StackRoom(const AI_st_Context* c)
{
    return c->m_pulStackEnd - c->m_pulStackTop;
}

// Reads an operand that is an integer constant or a one-cell local's value
// into v without the stack, taking its node of the run's budget as the
// table's run would, and moves p past it. False (nothing read, nothing
// taken) for any other node, or when the budget is spent.
inline bool ReadValue(AI_st_Context* c, u8*& p, u32& v)
{
    if (c->m_ulNodesLeft == 0 || p >= c->m_pCodeEnd)
        return false;
    switch (p[1] & 63) {
    case 1:
        if (p[0] != 6 && p[0] != 7)
            return false;
        v = Word(p + 4);
        p += 8;
        break;
    case 2: {
        const u8* pAt = FrameCellAt(c, p);
        if (!pAt)
            return false;
        v = Word(pAt);
        p += 4;
        break;
    }
    default:
        return false;
    }
    --c->m_ulNodesLeft;
    return true;
}

template <bool kAddress>
[[gnu::noinline]] u8* VariableAt(AI_st_Context* c, u8* p);

template <bool kAddress>
u8* Variable(AI_st_Context* c, u8* p)
{
    const u8 t = p[1] & 63;
    if ((t == 2 || t == 7) && PushFrameCell<kAddress>(c, p))
        return p + 4;
    return VariableAt<kAddress>(c, p);
}

// Runs an operand node. The nodes loops use most, one-cell locals and integer
// constants, are read here without the table, each taking its node of the
// run's budget as the table's run would.
inline u8* RunOperand(AI_st_Context* c, u8* p)
{
    u32 v;
    u8* const pNode = p;  // ReadValue moves p past the operand
    if (ReadValue(c, p, v)) {
        Push(c, pNode, v);
        return p;
    }
    if (c->m_ulNodesLeft != 0 && p < c->m_pCodeEnd && (p[1] & 63) == 7 && PushFrameCell<true>(c, p)) {
        --c->m_ulNodesLeft;
        return p + 4;
    }
    return Run(c, p);
}

template <bool kAddress>
u8* VariableAt(AI_st_Context* c, u8* p)
{
    const u8 k = p[0];
    const u8 t = p[1] & 63;
    const u16 op = Operand(p);
    u8* pNext = p + 4;
    u32 ulOffset = op;
    u32 ulStruct = 0;
    if (k == 35) {
        ulStruct = op;
        ulOffset = Word(p + 4);
        pNext = p + 8;
    } else if (op == 0x7FFF) {
        ulOffset = Word(p + 4);
        pNext = p + 8;
    }

    // The memory block that holds the variable.
    u8* pBase = nullptr;
    u32 ulLimit = 0;
    switch (t) {
    case 2:
    case 7:
        pBase = reinterpret_cast<u8*>(c->m_pulFrameBase);
        ulLimit = c->m_ulFrameBytes;
        break;
    case 3:
    case 8: {
        AI_st_ObjectAI* b = c->m_pstVariableBlock;
        if (b) {
            u8 s = c->m_ucVariableModelIndex;
            if (s == AI_C_ucParentModel)
                s = c->m_ucTrackIndex < b->m_ucTrackCount ? b->m_astTracks[c->m_ucTrackIndex].m_ucSlot & 0x0F : 0xFF;
            if (s < AI_C_ulModelSlots && b->m_apMemory[s] && b->m_alMemorySize[s] > 0) {
                pBase = b->m_apMemory[s];
                ulLimit = u32(b->m_alMemorySize[s]);
            }
        }
        c->m_pstVariableBlock = c->m_pstCurrentBlock;
        break;
    }
    default: {
        AI_st_Model* m = c->m_pstVariableModel;
        for (u32 ulUp = 0; ulUp < AI_C_ulParentLine && m && m->m_pstParent && ulOffset < m->m_pstParent->m_ulStaticSize;
             ++ulUp)
            m = m->m_pstParent;
        if (m && m->m_pStaticData) {
            pBase = m->m_pStaticData;
            ulLimit = m->m_ulStaticSize;
        }
        break;
    }
    }

    u32 ulWidth = k == 35 ? ulStruct : g_stSizes.m_aucSize[k & 127];
    s32 lBit = -1;
    u64 ullAt = ulOffset;
    bool bValid = pBase != nullptr;
    if (c->m_ucIndexPending) {
        c->m_ucIndexPending = 0;
        if (c->m_ucElementSize == 0) {
            if (c->m_uwElementIndex == 0xFFFF) {
                bValid = false;
                lBit = 0;
            } else {
                ullAt += c->m_uwElementIndex / 8u;
                lBit = c->m_uwElementIndex & 7;
            }
            ulWidth = 1;
        } else if (c->m_uwElementIndex == 0xFFFF || (c->m_ucRowStride && c->m_uwRowIndex == 0xFFFF)) {
            bValid = false;
        } else {
            if (c->m_ucRowStride)
                ullAt += u64(c->m_uwRowIndex) * c->m_ucRowStride;
            ullAt += u64(c->m_uwElementIndex) * c->m_ucElementSize;
        }
    }
    // An element (or a variable) outside the block that holds it reads and
    // writes the scratch area, like an invalid index.
    if (bValid && ullAt + (ulWidth ? ulWidth : 1) > ulLimit)
        bValid = false;
    u8* pAt;
    if (bValid) {
        pAt = pBase + ullAt;
    } else {
        pAt = Scratch(ulWidth);
        if (lBit > 0)
            lBit = 0;
    }

    if constexpr (kAddress) {
        Push(c, p, Cell(pAt));
        if (lBit >= 0)
            Push(c, p, u32(lBit));
        if (k == 35) {
            Push(c, p, ulStruct);
            ++c->m_ucStructureArguments;
        }
        return pNext;
    } else {
        if (lBit >= 0) {
            Push(c, p, (pAt[0] >> lBit) & 1u);
            return pNext;
        }
        switch (k) {
        case 1:
            Push(c, p, pAt[0] != 0);
            break;
        case 2:
            Push(c, p, u32(s32(s8(pAt[0]))));
            break;
        case 3:
            Push(c, p, pAt[0]);
            break;
        case 4: {
            s16 v;
            std::memcpy(&v, pAt, 2);
            Push(c, p, u32(s32(v)));
            break;
        }
        case 5:
        case 32: {
            u16 v;
            std::memcpy(&v, pAt, 2);
            Push(c, p, v);
            break;
        }
        case 35:
            Push(c, p, 0);
            ++c->m_ucStructureArguments;
            break;
        default: {
            const u32 n = ulWidth / 4;
            if (n == 1) {
                Push(c, p, Word(pAt));
            } else if (n) {
                u32 a[16];
                std::memcpy(a, pAt, n * 4u);
                PushCells(c, p, a, n);
            }
            break;
        }
        }
        return pNext;
    }
}

// ---------------------------------------------------------------- objects (10, 11)

u8* RunningObject(AI_st_Context* c, u8* p)
{
    Push(c, p, Cell(c->m_pstRunningObject));
    return p + 4;
}

u8* WorldObject(AI_st_Context* c, u8* p)
{
    Push(c, p, Cell(WOR_g_CurrentWorld ? WOR_g_CurrentWorld->m_pDesignatedObject : nullptr));
    return p + 4;
}

void MatrixOf(const u32* pulCells, MTH_st_Matrix* pM)
{
    std::memcpy(pM, pulCells, 64);
}

// ---------------------------------------------------------------- strings in structures

// After a structure copy the target's string slots refer to the source's
// strings: each takes its own string again (a copy, or the adopted temporary).
void TakeStrings(const AI_st_MemoryDescriptor* d, u8* pMemory, u32 ulSize, u8 bSweep, u32 ulDepth)
{
    if (!d || !pMemory || ulDepth > 8)
        return;
    for (u32 i = 0; i < d->m_ulCount; ++i) {
        const AI_st_DescriptorField& f = d->m_astFields[i];
        if (f.m_ulOffset > ulSize || f.m_ulSize > ulSize - f.m_ulOffset)
            continue;
        u8* pField = pMemory + f.m_ulOffset;
        if (f.m_uwFlags & AI_C_uwFieldString) {
            for (u32 at = 0; at + 4 <= f.m_ulSize; at += 4) {
                auto* pulSlot = reinterpret_cast<u32*>(pField + at);
                const char* szText = static_cast<const char*>(Trov::CellToPointer(*pulSlot));
                *pulSlot = 0;
                AI_fn_lAssignString(pulSlot, szText, bSweep);
            }
        }
        if (f.m_uwFlags & AI_C_uwFieldStructure) {
            const AI_st_Model* m = AI_fn_pstGetLoadedModel(f.m_unValue.m_ulBytes);
            if (!m || !m->m_pstObjectDescriptor)
                continue;
            const u32 ulElement = (m->m_ulObjectMemorySize + 3u) & ~3u;
            for (u32 at = 0; ulElement && at + ulElement <= f.m_ulSize; at += ulElement)
                TakeStrings(m->m_pstObjectDescriptor, pField + at, ulElement, bSweep, ulDepth + 1);
        }
    }
}

void CopyStructure(AI_st_Context* c, u8* pTarget, const u8* pSource, u32 ulSize, u32 ulTypeKey)
{
    if (!pTarget || !pSource || pTarget == pSource)
        return;
    const AI_st_Model* m = StructureModel(ulTypeKey);
    const AI_st_MemoryDescriptor* d = m ? m->m_pstObjectDescriptor : nullptr;
    // A structure of up to 64 KB moves in one node: its bytes are paid as a
    // text's characters are (its strings as they are taken again).
    if (!AI_fn_bChargeText(ulSize))
        return;
    AI_fn_lReleaseMemoryStrings(d, pTarget, ulSize);
    std::memmove(pTarget, pSource, ulSize);
    TakeStrings(d, pTarget, ulSize, InStack(c, pTarget), 0);
}

// ---------------------------------------------------------------- assignment (12)

// Whether the operand at p is the address of a variable (types 7 to 9) at
// least as wide as what a node of kind k writes there: the variable lies
// inside the block that holds it or in the scratch area, never at a number
// the code computed, so the write needs no measuring.
inline bool NamesVariable(const u8* p, u8 k)
{
    const u8 t = p[1] & 63;
    return t >= 7 && t <= 9 && g_stSizes.m_aucSize[p[0] & 127] >= AIM_fn_ulTargetBytes(k);
}

// Memory at a cell the code computed, the run failed with the line when it
// names nothing of script data. Words (cells, string slots) are read and
// written whole: one off a word's boundary is nothing handed out as such.
u8* MeasuredTarget(AI_st_Context* c, const u8* p, u32 ulCell, u32 ulBytes, u8 ucUse, bool bWords)
{
    u8* t = bWords && (ulCell & 3u) ? nullptr : AI_fn_pucScriptData(c, ulCell, ulBytes, true);
    if (!t && c)
        FailAt(c, p,
               ucUse == AI_C_ucTargetStepped ? "an increment of memory the engine did not hand out"
                                             : "an assignment to memory the engine did not hand out");
    return t;
}

// The memory an assignment or a step writes at the target cell: a
// variable's address as it is, a computed one through the one door both
// modes go through (the run fails with the line when it names nothing of
// script data).
inline u8* TargetOf(AI_st_Context* c, const u8* p, u32 ulCell, u32 ulBytes, bool bNamed, u8 ucUse)
{
    if (u8* t = bNamed ? Address(ulCell) : nullptr)
        return t;
    return AI_fn_pucComputedTarget(c, p, ulCell, ulBytes, ucUse);
}

// A node whose operands gave other cells than it takes: the run fails at it.
[[gnu::cold, gnu::noinline]] u8* Misfit(AI_st_Context* c, const u8* p, u8* q, const char* szWhat)
{
    FailAt(c, p, szWhat);
    return q;
}

// The cells an assignment's value of kinds k (target) and vk (value) takes.
inline u32 ValueCells(u8 k, u8 vk)
{
    return k == 10 ? 16 : k == 35 ? 2 : (k == 9 && vk == 9) ? 3 : 1;
}

// Whether the operands gave what the node takes: a target's address, with a
// bit's index only for a bool and a size only for a structure, and the
// value's cells.
inline bool OperandCellsFit(u8 k, ptrdiff_t lTargetCells, ptrdiff_t lValueCells, u32 ulValueCells)
{
    const bool bTargetFits = lTargetCells == 1 || (lTargetCells == 2 && (k == 1 || k == 35));
    return bTargetFits && lValueCells == ptrdiff_t(ulValueCells);
}

// The assignments the common case below does not cover, after both operands
// ran; the target took lTargetCells cells (its address, then a bit's index
// or a structure's size).
u8* AssignCells(AI_st_Context* c, u8* p, u8* q, u32 ulTypeKey, ptrdiff_t lTargetCells, bool bNamed);

u8* Assignment(AI_st_Context* c, u8* p)
{
    const u8 op = p[0];
    const u8 k = p[2];
    u8* q = p + 4;
    u32 ulTypeKey = 0;
    if (k == 35) {
        ulTypeKey = Word(q);
        q += 4;
    }
    const bool bNamed = NamesVariable(q, k);
    const u32* const pulBefore = c->m_pulStackTop;
    q = RunOperand(c, q);  // target address
    const ptrdiff_t lTargetCells = c->m_pulStackTop - pulBefore;
    q = RunOperand(c, q);  // value
    // An operand that failed the run (its budget spent) pushed nothing: the
    // cells under it are no target.
    if (c->m_ucFailed)
        return q;
    const ptrdiff_t lCells = c->m_pulStackTop - pulBefore;

    // A whole cell stored into a signed or unsigned target (no conversion).
    if (op == 1 && (k == 6 || k == 7) && lTargetCells == 1 && lCells == 2) {
        c->m_pulStackTop -= 2;
        const u32 v = c->m_pulStackTop[1];
        if (u8* t = TargetOf(c, p, c->m_pulStackTop[0], 4, bNamed, AI_C_ucTargetAssigned))
            std::memcpy(t, &v, 4);
        return q;
    }
    // Operands that gave other cells than the node's kinds take would have
    // the cells under them (or a bit's index) taken as the target.
    if (!OperandCellsFit(k, lTargetCells, lCells - lTargetCells, ValueCells(k, p[3]))) [[unlikely]]
        return Misfit(c, p, q, "an assignment whose operands give other cells than its kinds take");
    return AssignCells(c, p, q, ulTypeKey, lTargetCells, bNamed);
}

u8* AssignCells(AI_st_Context* c, u8* p, u8* q, u32 ulTypeKey, ptrdiff_t lTargetCells, bool bNamed)
{
    const u8 op = p[0];
    const u8 k = p[2];
    const u8 vk = p[3];
    u32 aValue[16];
    aValue[1] = 0;
    PopCells(c, p, aValue, ValueCells(k, vk));
    // A bit's index and a structure's size come above the address, when
    // the target gave them: a computed target is its address alone.
    u32 ulTargetSize = 0;
    if (k == 35 && lTargetCells == 2)
        ulTargetSize = Pop(c, p);
    u32 ulTarget = Pop(c, p);
    s32 lBit = -1;
    if (k == 1 && lTargetCells == 2) {
        lBit = s32(ulTarget & 7);
        ulTarget = Pop(c, p);
    }
    const u32 ulSize = ulTargetSize < aValue[1] ? ulTargetSize : aValue[1];
    // A structure's size is the code's own number, which may pass the
    // scratch area a variable outside its block lands in: measured always.
    u8* t = k == 35 ? MeasuredTarget(c, p, ulTarget, ulSize ? ulSize : 1, AI_C_ucTargetAssigned, false)
                    : TargetOf(c, p, ulTarget, AIM_fn_ulTargetBytes(k), bNamed, AI_C_ucTargetAssigned);
    if (!t)
        return q;
    const u32 v = aValue[0];
    // Texts and structures are paid by their length, at this node.
    const StandAt oPlace(c, k == 11 || k == 34 || k == 35 ? p : c->m_pNextNode);

    switch (k) {
    case 1: {
        const bool b = v != 0;
        if (lBit >= 0) {
            const u8 m = u8(1u << lBit);
            t[0] = AIM_fn_bBoolAssign(op, (t[0] & m) != 0, b) ? u8(t[0] | m) : u8(t[0] & ~m);
        } else {
            t[0] = AIM_fn_bBoolAssign(op, t[0] != 0, b);
        }
        break;
    }
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
        AIM_fn_vAssign(op, k, vk, t, aValue);
        break;
    case 10:
        if (op == 1) {
            std::memcpy(t, aValue, 64);
        } else if (op == 4) {
            alignas(16) MTH_st_Matrix a, b, r;
            std::memcpy(&a, t, 64);
            MatrixOf(aValue, &b);
            MTH_fn_vMulAffine(&a, &b, &r);
            std::memcpy(t, &r, 64);
        }
        break;
    case 11:
    case 34: {
        auto* pulSlot = reinterpret_cast<u32*>(t);
        const u8 bSweep = InStack(c, t);
        if (op == 1)
            AI_fn_lAssignString(pulSlot, static_cast<const char*>(Trov::CellToPointer(v)), bSweep);
        else if (op == 2 && k == 11)
            AI_fn_lAppendString(pulSlot, static_cast<const char*>(Trov::CellToPointer(v)), bSweep);
        else if (op == 2)
            AI_fn_lAppendWideString(pulSlot, static_cast<const u16*>(Trov::CellToPointer(v)), bSweep);
        break;
    }
    case 32:
        AIM_fn_vAssign(op, k, vk, t, aValue);
        break;
    case 35: {
        // The source is read as far as the copy goes, only where the
        // engine handed it out.
        const u8* pSource = ulSize ? AI_fn_pucScriptData(c, aValue[0], ulSize, false) : nullptr;
        if (ulSize && !pSource) {
            FailAt(c, p, "an assignment from memory the engine did not hand out");
            break;
        }
        CopyStructure(c, t, pSource, ulSize, ulTypeKey);
        break;
    }
    default:
        AIM_fn_vAssign(op, k, vk, t, aValue);
        break;
    }
    return q;
}

// ---------------------------------------------------------------- unary (13)

// The operand run through the stack.
[[gnu::noinline]] u8* UnaryOperand(AI_st_Context* c, u8* p)
{
    const u8 op = p[0];
    const u8 k = p[2];
    const u32* const pulBefore = c->m_pulStackTop;
    u8* q = RunOperand(c, p + 4);
    if (c->m_ucFailed)
        return q;
    // A step's operand is an address alone: anything more (a bit's index)
    // would be taken as the target.
    if (op >= 6 && op <= 9 && c->m_pulStackTop - pulBefore != 1) [[unlikely]]
        return Misfit(c, p, q, "an increment whose operand gives other cells than an address");
    if (op == 5) {
        u32 v[3];
        PopCells(c, p, v, 3);
        const u16 ulWhich = Operand(p);
        Push(c, p, ulWhich < 3 ? v[ulWhich] : 0);
        return q;
    }
    if (op >= 6 && op <= 9) {
        u8* t = TargetOf(c, p, Pop(c, p), AIM_fn_ulTargetBytes(k), NamesVariable(p + 4, k), AI_C_ucTargetStepped);
        if (!t)
            return q;
        const u32 ulResult = AIM_fn_ulStep(op, k, t);
        if (!(p[3] & 1))
            Push(c, p, ulResult);
        return q;
    }
    const u32 v = AIM_fn_ulUnary(op, k, Pop(c, p));
    Push(c, p, v);
    return q;
}

[[gnu::flatten]] u8* Unary(AI_st_Context* c, u8* p)
{
    const u8 op = p[0];
    // A step of a one-cell local (a loop's counter) needs no trip of its
    // address through the stack (but the room for it).
    if (op >= 6 && op <= 9 && (p[5] & 63) == 7 && c->m_ulNodesLeft != 0 && StackRoom(c) >= 1) {
        if (u8* t = FrameCellAt(c, p + 4); t && Trov::FitsCell(t)) {
            --c->m_ulNodesLeft;
            const u32 ulResult = AIM_fn_ulStep(op, p[2], t);
            if (!(p[3] & 1))
                *c->m_pulStackTop++ = ulResult;
            return p + 8;
        }
    }
    return UnaryOperand(c, p);
}

// ---------------------------------------------------------------- binary (14)

// The operators on vectors, matrices, strings and the rest, after both operands ran.
u8* BinaryCells(AI_st_Context* c, u8* p, u8* q);

// The right operand, run through the stack, once the left one's cells are
// on it (q: the node after the left operand).
[[gnu::noinline]] u8* BinaryRight(AI_st_Context* c, u8* p, u8* q)
{
    const u8 op = p[0];
    const u8 k = p[2];
    if (op == 11 || op == 12) {
        // A left operand that stopped the run may have ended short of the
        // jump (an argument list cut by the stop, a node answering itself):
        // there is nothing to step over from there.
        if (c->m_ucStop)
            return q;
        const u32 ulLeft = AI_fn_ulPoppableCells(c) ? c->m_pulStackTop[-1] : 0;
        // The node after the left operand jumps over the right one.
        if ((op == 11 && ulLeft == 0) || (op == 12 && ulLeft == 1))
            return Run(c, q);
        q += 4;
    }
    q = RunOperand(c, q);
    // An operand that failed the run left the cells under it, which are
    // neither operand (a string's or a vector's address among them).
    if (c->m_ucFailed)
        return q;
    // Two scalars: the result takes the left one's cell.
    if ((IsCellKind(k) || k == 32) && AI_fn_ulPoppableCells(c) >= 2) {
        const u32 ulRight = *--c->m_pulStackTop;
        c->m_pulStackTop[-1] = AIM_fn_ulBinary(op, k, c->m_pulStackTop[-1], ulRight);
        return q;
    }
    return BinaryCells(c, p, q);
}

// Both operands run through the stack.
[[gnu::noinline]] u8* BinaryOperands(AI_st_Context* c, u8* p)
{
    return BinaryRight(c, p, RunOperand(c, p + 4));
}

[[gnu::flatten]] u8* Binary(AI_st_Context* c, u8* p)
{
    const u8 op = p[0];
    const u8 k = p[2];
    u8* q = p + 4;
    u32 ulLeft, ulRight;
    // A scalar operand read straight from a constant or a local skips the
    // stack: with both so read (most of what loops compute) only the result
    // takes a cell. There is room for both operands, as the stack's way
    // would need.
    if ((IsCellKind(k) || k == 32) && op != 11 && op != 12 && StackRoom(c) >= 2 && ReadValue(c, q, ulLeft)) {
        if (ReadValue(c, q, ulRight)) {
            *c->m_pulStackTop++ = AIM_fn_ulBinary(op, k, ulLeft, ulRight);
            return q;
        }
        *c->m_pulStackTop++ = ulLeft;
        return BinaryRight(c, p, q);
    }
    return BinaryOperands(c, p);
}

u8* BinaryCells(AI_st_Context* c, u8* p, u8* q)
{
    const u8 op = p[0];
    const u8 k = p[2];
    const u8 rk = p[3];
    const bool bLeftVector = k == 9;
    const bool bLeftMatrix = k == 10;
    const u32 ulRightCells = (k == 9 || k == 10 || k == 73) ? (rk == 9 ? 3 : rk == 10 ? 16 : 1) : (k == 10 ? 16 : 1);
    u32 r[16];
    PopCells(c, p, r, bLeftMatrix ? 16 : ulRightCells);

    if (bLeftVector) {
        u32 l[3];
        PopCells(c, p, l, 3);
        PushCells(c, p, l, AIM_fn_ulVectorBinary(op, rk, l, r));
        return q;
    }
    if (bLeftMatrix) {
        u32 l[16];
        PopCells(c, p, l, 16);
        if (op == 14 || op == 19) {
            const bool bSame = std::memcmp(l, r, 64) == 0;
            Push(c, p, op == 14 ? bSame : !bSame);
            return q;
        }
        alignas(16) MTH_st_Matrix a, b, m;
        MatrixOf(l, &a);
        MatrixOf(r, &b);
        if (op == 3)
            MTH_fn_vMulAffine(&a, &b, &m);
        else
            std::memset(&m, 0, sizeof m);
        std::memcpy(l, &m, 64);
        PushCells(c, p, l, 16);
        return q;
    }
    const u32 ulLeft = Pop(c, p);
    const u32 ulRight = r[0];
    switch (k) {
    case 6:
    case 32:
    case 7:
    case 8:
        Push(c, p, AIM_fn_ulBinary(op, k, ulLeft, ulRight));
        break;
    case 11:
    case 34: {
        const void* a = Trov::CellToPointer(ulLeft);
        const void* b = Trov::CellToPointer(ulRight);
        const StandAt oPlace(c, p);  // a text's work is paid by its length, here
        if (op == 1) {
            const void* s = k == 11 ? static_cast<const void*>(AI_fn_szConcatTemp(static_cast<const char*>(a),
                                                                                    static_cast<const char*>(b)))
                                    : static_cast<const void*>(AI_fn_wszConcatTemp(static_cast<const u16*>(a),
                                                                                     static_cast<const u16*>(b)));
            Push(c, p, Cell(s));
            break;
        }
        const u32 ulResult = AI_fn_ulCompareTexts(op, k, a, b);
        AI_fn_vFreeTempString(a);
        if (b != a)
            AI_fn_vFreeTempString(b);
        Push(c, p, ulResult);
        break;
    }
    case 73: {
        if (rk == 73 && (op == 14 || op == 19)) {
            Push(c, p, op == 14 ? ulLeft == ulRight : ulLeft != ulRight);
            break;
        }
        f32 a[3] = {}, b[3] = {};
        // A vector handed by address is read only where the engine handed
        // memory out; a null cell reads as the zero vector.
        const u8* pa = ulLeft ? AI_fn_pucScriptData(c, ulLeft, 12, false) : nullptr;
        const u8* pb = rk == 73 && ulRight ? AI_fn_pucScriptData(c, ulRight, 12, false) : nullptr;
        if ((ulLeft && !pa) || (rk == 73 && ulRight && !pb)) {
            FailAt(c, p, "a vector read from memory the engine did not hand out");
            return q;
        }
        if (pa)
            std::memcpy(a, pa, 12);
        if (rk == 73) {
            if (pb)
                std::memcpy(b, pb, 12);
            for (u32 i = 0; i < 3; ++i)
                a[i] = op == 1 ? a[i] + b[i] : op == 2 ? a[i] - b[i] : 0.0f;
        } else {
            const f32 s = AsFloat(ulRight);
            for (f32& x : a)
                x = op == 3 ? x * s : op == 4 ? x / s : 0.0f;
        }
        u32 out[3];
        std::memcpy(out, a, 12);
        PushCells(c, p, out, 3);
        break;
    }
    default:
        Push(c, p, AIM_fn_ulBinary(op, k, ulLeft, ulRight));
        break;
    }
    return q;
}

// ---------------------------------------------------------------- calls (15)

u8* EngineCall(AI_st_Context* c, u8* p)
{
    const u8 b0 = p[0];
    const u16 op = Operand(p);
    // The arguments are evaluated in the running object's own scope.
    AI_st_ObjectAI* pSavedBlock = c->m_pstVariableBlock;
    GAO_st_GameObject* pSavedTarget = c->m_pstTargetObject;
    AI_st_Model* pSavedModel = c->m_pstVariableModel;
    const u8 ucSavedIndex = c->m_ucVariableModelIndex;
    const bool bBlock = pSavedBlock != c->m_pstCurrentBlock;
    const bool bModel = pSavedModel != c->m_pstCurrentModel;
    if (bBlock) {
        c->m_pstTargetObject = c->m_pstRunningObject;
        c->m_pstVariableBlock = c->m_pstCurrentBlock;
    }
    if (bModel) {
        c->m_pstVariableModel = c->m_pstCurrentModel;
        c->m_ucVariableModelIndex = c->m_ucModelIndex;
    }
    c->m_ucStructureArguments = 0;
    const u32 n = AI_fn_ucArgumentCells(AI_fn_ucCallClass(b0, op));
    u8* q = p + 4;
    const u32* const pulArguments = c->m_pulStackTop;
    for (u32 i = 0; i + c->m_ucStructureArguments < n && !c->m_ucStop; ++i)
        q = Run(c, q);
    if (bBlock) {
        c->m_pstVariableBlock = pSavedBlock;
        c->m_pstTargetObject = pSavedTarget;
    }
    if (bModel) {
        c->m_pstVariableModel = pSavedModel;
        c->m_ucVariableModelIndex = ucSavedIndex;
    }
    // Arguments cut short by a full stack or a failure leave the function
    // none of its own cells; a stop raised once they are all there (by a
    // track function among them) lets the call be made.
    if (!c->m_ucFailed && c->m_pulStackTop - pulArguments >= static_cast<std::ptrdiff_t>(n)) {
        // What the function refuses or cannot pay fails at the call node.
        const StandAt oPlace(c, p);
        AI_fn_vCallEngineFunction(c, b0, op);
    }
    c->m_pstVariableBlock = c->m_pstCurrentBlock;
    return q;
}

// ---------------------------------------------------------------- script functions (16, 25)

struct CallRegisters {
    GAO_st_GameObject* m_pstRunning;
    GAO_st_GameObject* m_pstTarget;
    AI_st_ObjectAI* m_pstCurrentBlock;
    AI_st_ObjectAI* m_pstVariableBlock;
    AI_st_Model* m_pstModel;
    AI_st_Model* m_pstVariableModel;
    u8 m_ucModelIndex;
    u8 m_ucVariableModelIndex;
    u8 m_ucTrack;
    AI_st_Track* m_pstEntry;
    u8 m_ucState;
    u16 m_uwFunction;
    u8* m_pStateRecord;
    u8* m_pFunctionRecord;
    u32* m_pulFrameBase;
    u32* m_pulRunBase;
    u32* m_pulStackFloor;
    const u8* m_pCodeEnd;
    u32 m_ulFrameBytes;
};

void SaveRegisters(const AI_st_Context* c, CallRegisters* r)
{
    r->m_pstRunning = c->m_pstRunningObject;
    r->m_pstTarget = c->m_pstTargetObject;
    r->m_pstCurrentBlock = c->m_pstCurrentBlock;
    r->m_pstVariableBlock = c->m_pstVariableBlock;
    r->m_pstModel = c->m_pstCurrentModel;
    r->m_pstVariableModel = c->m_pstVariableModel;
    r->m_ucModelIndex = c->m_ucModelIndex;
    r->m_ucVariableModelIndex = c->m_ucVariableModelIndex;
    r->m_ucTrack = c->m_ucTrackIndex;
    r->m_pstEntry = c->m_pstTrackEntry;
    r->m_ucState = c->m_ucStateIndex;
    r->m_uwFunction = c->m_uwFunctionIndex;
    r->m_pStateRecord = c->m_pStateRecord;
    r->m_pFunctionRecord = c->m_pFunctionRecord;
    r->m_pulFrameBase = c->m_pulFrameBase;
    r->m_pulRunBase = c->m_pulRunBase;
    r->m_pulStackFloor = c->m_pulStackFloor;
    r->m_pCodeEnd = c->m_pCodeEnd;
    r->m_ulFrameBytes = c->m_ulFrameBytes;
}

void RestoreRegisters(AI_st_Context* c, const CallRegisters* r)
{
    c->m_pstRunningObject = r->m_pstRunning;
    c->m_pstTargetObject = r->m_pstTarget;
    c->m_pstCurrentBlock = r->m_pstCurrentBlock;
    c->m_pstVariableBlock = r->m_pstVariableBlock;
    c->m_pstCurrentModel = r->m_pstModel;
    c->m_pstVariableModel = r->m_pstVariableModel;
    c->m_ucModelIndex = r->m_ucModelIndex;
    c->m_ucVariableModelIndex = r->m_ucVariableModelIndex;
    c->m_ucTrackIndex = r->m_ucTrack;
    c->m_pstTrackEntry = r->m_pstEntry;
    c->m_ucStateIndex = r->m_ucState;
    c->m_uwFunctionIndex = r->m_uwFunction;
    // The state record stays the track's: a wait or a state change in the
    // caller still finds it after the callee returns.
    c->m_pStateRecord = r->m_pStateRecord;
    c->m_pFunctionRecord = r->m_pFunctionRecord;
    c->m_pulFrameBase = r->m_pulFrameBase;
    c->m_pulRunBase = r->m_pulRunBase;
    c->m_pulStackFloor = r->m_pulStackFloor;
    c->m_pCodeEnd = r->m_pCodeEnd;
    c->m_ulFrameBytes = r->m_ulFrameBytes;
}

// Cells a by-reference value takes back at its kind.
u32 ReferenceCells(u8 ucKind, u32 ulStructSize)
{
    if (ucKind == 9)
        return 3;
    if (ucKind == 10)
        return 16;
    if (ucKind == 35)
        return (ulStructSize + 3) / 4;
    return 1;
}

// Writes a by-reference argument's value back to the cell the caller
// handed: the callee may have freed what the cell named, so it is measured
// now, whatever node made it.
void WriteBack(AI_st_Context* c, const u8* p, u8 ucKind, u32 ulCell, const u32* v, u32 ulStructSize)
{
    const u32 ulBytes = ucKind == 35 ? ulStructSize : AIM_fn_ulTargetBytes(ucKind);
    if (ulBytes == 0)
        return;
    u8* t = AI_fn_pucScriptData(c, ulCell, ulBytes, true);
    if (!t) {
        FailAt(c, p, "a by-reference argument written back to memory the engine did not hand out");
        return;
    }
    switch (ucKind) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
        AI_fn_vWriteTypedValue(s32(v[0]), t, ucKind);
        break;
    case 9:
        std::memcpy(t, v, 12);
        break;
    case 10:
        std::memcpy(t, v, 64);
        break;
    case 11:
    case 34:
        AI_fn_lAssignString(reinterpret_cast<u32*>(t), static_cast<const char*>(Trov::CellToPointer(v[0])),
                            InStack(c, t));
        break;
    case 32: {
        const u16 w = u16(v[0]);
        std::memcpy(t, &w, 2);
        break;
    }
    case 35:
        if (AI_fn_bChargeText(ulStructSize))
            std::memmove(t, v, ulStructSize);
        break;
    default:
        std::memcpy(t, v, 4);
        break;
    }
}

u8* ScriptCall(AI_st_Context* c, u8* p)
{
    const u8 b0 = p[0];
    const u32 ulArguments = b0 & 7;
    const u16 uwFunction = u16(((p[3] & 0x0F) << 8) | p[2]);
    const u32 ulReferences = p[3] >> 4;
    u8* q = p + 4;

    u8 aucKinds[4] = {0, 0, 0, 0};
    if (b0 & 0x40) {
        std::memcpy(aucKinds, q, 4);
        q += 4;
        for (u8 k : aucKinds)
            if (k == 35)
                q += 4;
    }

    CallRegisters stSaved;
    SaveRegisters(c, &stSaved);
    const u32 ulDepthBefore = AI_fn_ulStackDepth(c);
    const AI_st_KeptCall stCaller{c->m_pstRunningObject, c->m_ucTrackIndex, 0, nullptr};

    GAO_st_GameObject* pCalleeObject = nullptr;
    AI_st_ObjectAI* pCalleeBlock = nullptr;
    AI_st_Model* pCallee = c->m_pstCurrentModel;
    u8 ucSlot = c->m_ucModelIndex;
    u8 ucCalleeTrack = 255;
    if (b0 & 0x08) {
        q = Run(c, q);
        // An object's run that failed or stopped (a wait with no slot
        // answers its own node) may end anywhere in it: the call node, not
        // the model's word after it, is where its caller goes on.
        if (c->m_ucFailed || c->m_ucStop)
            return p;
        pCalleeObject = AI_fn_pstCellObject(Pop(c, p));
        // The model's word follows the object's operand (proven there).
        AI_st_Model* pNamed = ModelOfWord(Word(q));
        q += 4;
        pCalleeBlock = AI_fn_pstObjectAI(pCalleeObject);
        ucSlot = pCalleeBlock && pNamed ? AI_fn_ucFindTrackOfModel(pCalleeBlock, pNamed) : 255;
        if (ucSlot == 255) {
            RaiseAt(c, p, "a function called on an object that does not run its model");
            return q;
        }
        pCallee = pCalleeBlock->m_apstModels[ucSlot];
        for (u8 i = 0; i < pCalleeBlock->m_ucTrackCount && ucCalleeTrack == 255; ++i)
            if ((pCalleeBlock->m_uwDefinedMask >> i & 1) && (pCalleeBlock->m_astTracks[i].m_ucSlot & 0x0F) == ucSlot)
                ucCalleeTrack = i;
    } else if (b0 & 0x10) {
        pCallee = ModelOfWord(Word(q));
        q += 4;
        ucSlot = 255;
    } else if (c->m_ucModelIndex == 255 && c->m_pstCurrentBlock && c->m_pstTrackEntry) {
        // The call goes to the most derived function.
        const u8 s = c->m_pstTrackEntry->m_ucSlot & 0x0F;
        AI_st_Model* pHead = s < AI_C_ulModelSlots ? c->m_pstCurrentBlock->m_apstModels[s] : nullptr;
        u32 ulUp = 0;
        for (AI_st_Model* m = pHead ? pHead->m_pstParent : nullptr; m && ulUp < AI_C_ulParentLine;
             m = m->m_pstParent, ++ulUp)
            if (m == c->m_pstCurrentModel) {
                pCallee = pHead;
                ucSlot = s;
                break;
            }
    }

    // By-reference arguments: their addresses (and structure sizes).
    u32 aulRefs[15] = {};
    u32 aulRefSizes[15] = {};
    for (u32 i = 0; i < ulReferences; ++i) {
        q = Run(c, q);
        const u8 k = i < 4 ? aucKinds[i] : 0;
        if (k == 35)
            aulRefSizes[i] = Pop(c, p);
        aulRefs[i] = Pop(c, p);
    }
    c->m_ucStructureArguments = 0;
    u32* pulArguments = c->m_pulStackTop;
    for (u32 i = 0; i < ulArguments && !c->m_ucStop; ++i)
        q = Run(c, q);
    const u32 ulArgumentCells = u32(c->m_pulStackTop - pulArguments);

    AI_st_CodeRecord* pRecord = pCallee ? AI_fn_pstGetFunctionRecord(pCallee, uwFunction) : nullptr;
    if (!pRecord || c->m_ucStop) {
        if (!c->m_ucStop)
            RaiseAt(c, p, "a call of a function the model does not have");
        c->m_pulStackTop = c->m_pulStackBase + ulDepthBefore;
        return q;
    }

    if (!AI_fn_bChargeNodes(c, AI_C_ulCallNodes, p)) {
        c->m_pulStackTop = c->m_pulStackBase + ulDepthBefore;
        return q;
    }
    // The value stack does not grow with a function without locals: only
    // the nesting bounds a function that calls itself without end.
    if (c->m_ulCallDepth >= AI_C_ulCallDepth) {
        c->m_pulStackTop = c->m_pulStackBase + ulDepthBefore;
        FailAt(c, p, "script calls nested more than 128 deep");
        return q;
    }

    // Switch to the callee.
    c->m_pstCurrentModel = c->m_pstVariableModel = pCallee;
    c->m_ucModelIndex = c->m_ucVariableModelIndex = ucSlot;
    if (b0 & 0x08) {
        c->m_pstRunningObject = c->m_pstTargetObject = pCalleeObject;
        c->m_pstCurrentBlock = c->m_pstVariableBlock = pCalleeBlock;
        // The callee's faults are its model's: their lines name the state its
        // object stands in, not the caller's, which that model may not have.
        // A model the object holds in a slot no track runs has no state, and
        // the call runs on no track: a state change, a wait or a first-time
        // test in it must not take the track of another of the object's models.
        c->m_ucTrackIndex = ucCalleeTrack;
        c->m_pstTrackEntry = ucCalleeTrack < pCalleeBlock->m_ucTrackCount ? &pCalleeBlock->m_astTracks[ucCalleeTrack]
                                                                          : nullptr;
        c->m_ucStateIndex = c->m_pstTrackEntry ? c->m_pstTrackEntry->m_ucState : AI_C_ucNoState;
    }
    c->m_uwFunctionIndex = uwFunction;
    c->m_pFunctionRecord = pRecord->m_pBytes;
    c->m_pulFrameBase = pulArguments;
    if (!AI_fn_bEnterCode(c, pRecord, AI_C_ulFunctionHeader)) {
        RestoreRegisters(c, &stSaved);
        c->m_pulStackTop = c->m_pulStackBase + ulDepthBefore;
        return q;
    }
    const u32 ulLocals = AI_fn_ulRecordLocals(pRecord->m_pBytes);
    const u32 ulFrame = ulLocals > ulArgumentCells ? ulLocals : ulArgumentCells;
    if (u32(c->m_pulStackEnd - pulArguments) < ulFrame) {
        RestoreRegisters(c, &stSaved);
        c->m_pulStackTop = c->m_pulStackBase + ulDepthBefore;
        RaiseAt(c, p, "value stack full");
        return q;
    }
    // The locals it clears are paid as a track start pays them; a call the
    // budget cannot pay fails at its own node, in its caller.
    const u32 ulClearing = ulFrame > ulArgumentCells ? (ulFrame - ulArgumentCells) / 64u : 0u;
    if (c->m_ulNodesLeft < ulClearing) {
        RestoreRegisters(c, &stSaved);
        c->m_pulStackTop = c->m_pulStackBase + ulDepthBefore;
        AI_fn_bChargeNodes(c, ulClearing, p);
        return q;
    }
    c->m_ulNodesLeft -= ulClearing;
    if (ulFrame > ulArgumentCells)
        std::memset(pulArguments + ulArgumentCells, 0, (ulFrame - ulArgumentCells) * 4u);
    c->m_pulStackTop = c->m_pulStackFloor = pulArguments + ulFrame;
    c->m_ucStop = 0;
    ++c->m_ulCallDepth;
    u8* const pPlace = c->m_pNextNode;
    // Only a change of the caller's own object and track ends the caller's
    // run: one of another object's (a callee on it) leaves the caller's
    // state where it was.
    AI_st_KeptCall stKept{stCaller.m_pstObject, stCaller.m_ucTrack, 0, c->m_pstKeptCalls};
    if (b0 & 0x80)
        c->m_pstKeptCalls = &stKept;
    AI_fn_pucRunNodes(c, pRecord->m_pBytes + AI_C_ulFunctionHeader);
    if (b0 & 0x80)
        c->m_pstKeptCalls = stKept.m_pstOuter;
    --c->m_ulCallDepth;
    c->m_ucStop = c->m_ucFailed;
    RestoreRegisters(c, &stSaved);
    if ((b0 & 0x80) && !c->m_ucFailed && stKept.m_ucLeft) {
        // The callee left the caller's state (or, in an exit code, named
        // where its leave goes): its run went on in the new state, or
        // stopped at the change, short of a return, so it has no value to
        // hand back, and the caller's code is the state's it left. The
        // caller's run ends here, every function under way in it with it,
        // as a failed run ends, but with no line: nothing failed.
        c->m_pNextNode = pPlace;
        c->m_pulStackTop = c->m_pulStackBase + ulDepthBefore;
        c->m_ucFailed = 1;
        c->m_ucStop = 1;
        return q;
    }
    // The run stands at the call again: what the call still pays (its
    // written-back values) fails here, not at the callee's last node; once
    // paid, the place is handed back as it was before the call.
    c->m_pNextNode = pPlace;
    const StandAt oPlace(c, p);

    u32* pulBefore = c->m_pulStackBase + ulDepthBefore;
    if (c->m_pulStackTop < pulBefore)
        c->m_pulStackTop = pulBefore;
    if (b0 & 0x20) {
        for (u32 i = ulReferences; i-- > 0;) {
            const u8 k = i < 4 ? aucKinds[i] : 0;
            const u32 ulCells = ReferenceCells(k, aulRefSizes[i]);
            u32 v[64] = {};
            PopCells(c, p, v, ulCells < 64 ? ulCells : 64);
            WriteBack(c, p, k, aulRefs[i], v, aulRefSizes[i] < 256 ? aulRefSizes[i] : 256);
        }
        if (c->m_pulStackTop < pulBefore)
            c->m_pulStackTop = pulBefore;
    } else if (!(b0 & 0x80)) {
        c->m_pulStackTop = pulBefore;
    }
    return q;
}

u8* Return(AI_st_Context* c, u8* p)
{
    u8* q = p + 4;
    if (c->m_pFunctionRecord) {
        u32* pulValues = c->m_pulStackTop;
        for (u32 i = 0; i < p[3] && !c->m_ucStop; ++i)
            q = Run(c, q);
        // A value that failed, or took more cells than it left, leaves no
        // count to trust: the values go.
        const bool bValues = !c->m_ucFailed && c->m_pulStackTop >= pulValues;
        const u32 ulCells = bValues ? u32(c->m_pulStackTop - pulValues) : 0u;
        // The frame (its arguments among its first cells) goes; the return
        // values move down to where it began.
        u32* pulTo = c->m_pulFrameBase;
        std::memmove(pulTo, pulValues, ulCells * 4u);
        c->m_pulStackTop = pulTo + ulCells;
        c->m_ucStop = 1;
        return q;
    }
    AI_st_Track* e = c->m_pstTrackEntry;
    // No node, engine function or stored block names a next state: every way in sets it to 255.
    if (e && e->m_ucNextState != 0xFF) {
        const u8 ucNext = e->m_ucNextState;
        e->m_ucNextState = 0xFF;
        if (AI_fn_bRedirectLeave(c, ucNext)) {
            // The state this return leaves is being left already.
            c->m_ucStop = 1;
            return q;
        }
        const s32 lTarget = AI_fn_ulStateExitWords(c->m_pStateRecord)
                                ? AI_fn_lRunStateExit(c->m_pstRunningObject, c, c->m_pstCurrentBlock, c->m_ucTrackIndex)
                                : -1;
        e->m_ucFlags |= AI_C_ucTrackEntered;
        e->m_ucState = lTarget >= 0 ? u8(lTarget) : ucNext;
        AI_fn_vNoteStateLeft(c);
    }
    c->m_ucStop = 1;
    DropStateLocals(c);
    return q;
}

// ---------------------------------------------------------------- state change (17), wait (20)

u8* StateChange(AI_st_Context* c, u8* p)
{
    AI_st_Track* e = c->m_pstTrackEntry;
    u8* q = p + 4;
    if (!e || !c->m_pstCurrentBlock) {
        RaiseAt(c, p, "a state change refused: the code runs on no track of its object");
        return q;
    }
    if (!AI_fn_bChargeStateChange(c, p)) {
        c->m_ucStop = 1;
        return q;
    }
    e->m_ucNextState = 0xFF;
    // A change made while this track's state is being left (by its exit
    // code) does not leave it again: it only names where the leave goes.
    const bool bLeaving = c->m_pstLeavingObject == c->m_pstRunningObject && c->m_pstLeavingObject &&
                          c->m_ucLeavingTrack == c->m_ucTrackIndex;
    // The state left is the track's: inside a function called on another
    // object the state record at hand is the caller's.
    const u8* const pLeft = AI_fn_pTrackStateRecord(c->m_pstCurrentBlock, c->m_ucTrackIndex);
    const bool bLeaves = !bLeaving && AI_fn_ulStateExitWords(pLeft);
    AI_st_Leave stLeave{};
    const s32 lLeftTo =
        bLeaves ? AI_fn_lRunStateExit(c->m_pstRunningObject, c, c->m_pstCurrentBlock, c->m_ucTrackIndex, &stLeave)
                : -1;
    // The target is evaluated after the exit code, with the state's locals
    // still held: its cells, pushed above them, must not overwrite a local it
    // reads. It is paid from the budget as it stood before the exit code
    // ran, which spending it all does not fail.
    u8 ucState = p[2];
    if (p[3] & 2) {
        u32* const pulBefore = c->m_pulStackTop;
        q = Run(c, q);
        // A target that failed to evaluate names no state: the track stays.
        if (c->m_ucFailed || c->m_pulStackTop <= pulBefore) {
            if (bLeaves)
                AI_fn_bSettleLeave(c, stLeave);
            c->m_ucStop = 1;
            return q;
        }
        ucState = u8(Pop(c, p));
    }
    const bool bGoesOn = !bLeaves || AI_fn_bSettleLeave(c, stLeave);
    if (bLeaving) {
        AI_fn_bRedirectLeave(c, ucState);
        c->m_ucStop = 1;
        return q;
    }
    // The exit code's own change is the latest: it wins.
    if (lLeftTo >= 0)
        ucState = u8(lLeftTo);
    DropStateLocals(c);
    AI_fn_vSupersedeStateChange(c);
    e->m_ucState = ucState;
    e->m_ucFlags |= AI_C_ucTrackEntered;
    AI_fn_vNoteStateLeft(c);
    // A track whose model runs its module's behaviour (reached by a call into
    // another object's model) is not run here: its nodes are unproven and
    // this run is interpreted. It goes on in the new state next frame, as
    // does one whose leave spent the run's budget.
    if ((p[3] & 1) || !bGoesOn || AI_fn_bTrackRunsTranslated(c->m_pstCurrentBlock, c->m_ucTrackIndex)) {
        c->m_ucStop = 1;
        return q;
    }
    // Go on at once in the new state, its frame where this run's began (a
    // nested run's cells sit above its caller's, which must stay). Inside a
    // function it begins where that function's frame did: every caller's
    // cells lie below, and their runs go on after their calls.
    u32* pulBase = c->m_pulRunBase ? c->m_pulRunBase : c->m_pulStackBase;
    if (c->m_pFunctionRecord && c->m_pulFrameBase > pulBase)
        pulBase = c->m_pulFrameBase;
    c->m_pulStackTop = pulBase;
    // The place of this node, for a change its new state cannot take.
    const u8 ucFrom = c->m_ucStateIndex;
    u8* const pFromState = c->m_pStateRecord;
    u8* const pFromFunction = c->m_pFunctionRecord;
    const u16 uwFromFunction = c->m_uwFunctionIndex;
    const u8* const pFromEnd = c->m_pCodeEnd;
    c->m_pFunctionRecord = nullptr;
    c->m_uwFunctionIndex = AI_C_uwNoFunction;
    AI_st_StartRefusal stRefused;
    u8* pNode = AI_fn_pucStartTrack(c, &stRefused);
    if (!pNode) {
        // The change is this node's fault, named in the state that made it,
        // with the reason its start gave; the track is left as its start
        // left it.
        char szLine[96];
        if (stRefused.m_szWhy)
            std::snprintf(szLine, sizeof szLine, "a change to state %u refused: %s", ucState, stRefused.m_szWhy);
        else
            std::snprintf(szLine, sizeof szLine, "%s", "a state change to a state the model does not have");
        const u8 ucTo = c->m_ucStateIndex;
        u8* const pToState = c->m_pStateRecord;
        const u8* const pToEnd = c->m_pCodeEnd;
        c->m_ucStateIndex = ucFrom;
        c->m_pStateRecord = pFromState;
        c->m_pFunctionRecord = pFromFunction;
        c->m_uwFunctionIndex = uwFromFunction;
        c->m_pCodeEnd = pFromEnd;
        if (stRefused.m_bFailsRun)
            FailAt(c, p, szLine);
        else
            RaiseAt(c, p, szLine);
        c->m_ucStateIndex = ucTo;
        c->m_pStateRecord = pToState;
        c->m_pFunctionRecord = nullptr;
        c->m_uwFunctionIndex = AI_C_uwNoFunction;
        c->m_pCodeEnd = pToEnd;
        c->m_pNextNode = nullptr;
        return q;
    }
    return pNode;
}

u8* Wait(AI_st_Context* c, u8* p)
{
    const u32 ulArguments = p[0] & 7;
    const u16 uwCondition = Operand(p);
    u8* q = p + 4;
    u32* const pulBefore = c->m_pulStackTop;
    for (u32 i = 0; i < ulArguments && !c->m_ucStop; ++i)
        q = Run(c, q);
    // Arguments cut short (a failure, a full stack) leave the condition none
    // of its own cells: the cells below them are the enclosing node's. The
    // wait then waits on nothing and writes no slot.
    if (c->m_ucFailed || c->m_pulStackTop - pulBefore < static_cast<std::ptrdiff_t>(ulArguments)) {
        if (c->m_pulStackTop > pulBefore)
            c->m_pulStackTop = pulBefore;
        c->m_ucStop = 1;
        return q;
    }
    u32 aArgs[8] = {};
    PopCells(c, p, aArgs, ulArguments);
    AI_st_ObjectAI* b = c->m_pstCurrentBlock;
    AI_st_Track* e = c->m_pstTrackEntry;
    const AI_tdpfnCondition pfn = uwCondition < AI_C_ulConditionSlots ? c->m_apfnConditions[uwCondition] : nullptr;
    u32* pulSlot = b && e && pfn ? AI_fn_plConditionSlot(b, c->m_ucTrackIndex) : nullptr;
    if (!pulSlot) {
        // No slot for the arguments (or no condition): nothing is written;
        // the track stops for this frame at the wait.
        c->m_pNextNode = p;
        AI_fn_vLogError(c, !pfn ? "a wait on a condition that does not exist"
                           : !e ? "a wait refused: the code runs on no track of its object"
                                : "a wait finds no free condition slot");
        DropStateLocals(c);
        c->m_ucStop = 1;
        return p;
    }
    std::memcpy(pulSlot, aArgs, sizeof aArgs);
    if (pfn(1, pulSlot)) {
        e->m_ucFlags |= AI_C_ucTrackConditionMask;
        return q;
    }
    // A wait inside a function resumes the state from its start: the
    // function's frame does not survive the wait.
    const u8* pRecord = c->m_pFunctionRecord ? nullptr : c->m_pStateRecord;
    const ptrdiff_t lWords = pRecord ? (q - pRecord) / 4 : -1;
    e->m_uwCondition = uwCondition;
    e->m_uwResume = lWords > 0 && lWords < 0xFFFF ? u16(lWords) : u16(AI_C_ulStateHeader / 4);
    DropStateLocals(c);
    c->m_ucStop = 1;
    return q;
}

// ---------------------------------------------------------------- conversion (18)

alignas(16) u32 g_aulVectorSlots[8][3];
alignas(16) u32 g_aulMatrixSlots[4][16];
u32 g_ulNextVector = 0;
u32 g_ulNextMatrix = 0;

u8* Conversion(AI_st_Context* c, u8* p)
{
    const u8 from = p[2], to = p[3];
    u32* const pulBefore = c->m_pulStackTop;
    u8* q = Run(c, p + 4);
    const bool bNumber = to == 8 && (from == 6 || from == 7);
    const std::ptrdiff_t lTakes = from == 9 && to == 9 ? 3 : from == 10 && to == 10 ? 16 : bNumber ? 1 : 0;
    // A value that failed or left fewer cells than the conversion takes
    // must not take the enclosing node's cells.
    if (lTakes && (c->m_ucFailed || c->m_pulStackTop - pulBefore < lTakes)) {
        if (c->m_pulStackTop > pulBefore)
            c->m_pulStackTop = pulBefore;
        if (!c->m_ucFailed)
            FailAt(c, p, "a conversion's value leaves fewer cells than it takes");
        return q;
    }
    if (from == 9 && to == 9) {
        u32* s = g_aulVectorSlots[g_ulNextVector++ & 7];
        PopCells(c, p, s, 3);
        Push(c, p, Cell(s));
    } else if (from == 10 && to == 10) {
        u32* s = g_aulMatrixSlots[g_ulNextMatrix++ & 3];
        PopCells(c, p, s, 16);
        Push(c, p, Cell(s));
    } else if (bNumber) {
        const u32 v = Pop(c, p);
        Push(c, p, AsWord(from == 6 ? f32(s32(v)) : f32(v)));
    }
    return q;
}

// ---------------------------------------------------------------- index (21, 30)

u8* IndexCommon(AI_st_Context* c, u8* p, u8* q, u32 ulIndex, u8 ucRowStride, u16 uwRowIndex, AI_st_ObjectAI* pSaved)
{
    // The index waits for the variable (or the inner index) that follows;
    // any other node would hand it on to a variable deeper inside, where a
    // bit's index beside a wider kind's address is taken as the target.
    if (q < c->m_pCodeEnd) {
        const u8 t = q[1] & 63;
        const bool bVariable = (t >= 2 && t <= 4) || (t >= 7 && t <= 9);
        if (!(bVariable || t == 21) || (p[0] == 0 && bVariable && (q[0] & 127) != 1)) {
            c->m_pstVariableBlock = pSaved;
            FailAt(c, p, "an index applied to no variable of its kind");
            return q;
        }
    }
    c->m_uwElementIndex = u16(ulIndex);
    c->m_ucElementSize = p[0];
    c->m_ucRowStride = ucRowStride;
    c->m_uwRowIndex = uwRowIndex;
    c->m_ucIndexPending = 1;
    c->m_pstVariableBlock = pSaved;
    q = Run(c, q);
    c->m_ucIndexPending = 0;
    c->m_ucRowStride = 0;
    c->m_uwRowIndex = 0;
    return q;
}

u8* Index(AI_st_Context* c, u8* p)
{
    AI_st_ObjectAI* pSaved = c->m_pstVariableBlock;
    c->m_pstVariableBlock = c->m_pstCurrentBlock;
    u8 ucRowStride = 0;
    u16 uwRowIndex = 0;
    if (c->m_ucIndexPending) {
        ucRowStride = c->m_ucElementSize;
        uwRowIndex = c->m_uwElementIndex;
        c->m_ucIndexPending = 0;
    }
    u8* q = Run(c, p + 4);
    const s32 v = s32(Pop(c, p));
    const u32 ulIndex = v >= 0 && v < s32(Operand(p)) ? u32(v) : 0xFFFFu;
    return IndexCommon(c, p, q, ulIndex, ucRowStride, uwRowIndex, pSaved);
}

u8* TwoLevelIndex(AI_st_Context* c, u8* p)
{
    AI_st_ObjectAI* pSaved = c->m_pstVariableBlock;
    c->m_pstVariableBlock = c->m_pstCurrentBlock;
    c->m_ucIndexPending = 0;
    u8* q = Run(c, p + 4);
    q = Run(c, q);
    const s32 col = s32(Pop(c, p));
    const s32 row = s32(Pop(c, p));
    const u32 ulColumns = Operand(p);
    const u32 ulWidth = p[0] == 0 ? (ulColumns + 7u) & ~7u : ulColumns;
    u32 ulIndex = 0xFFFF;
    if (row >= 0 && col >= 0 && u32(col) < ulColumns) {
        // An index past 16 bits names no element; one past the rows is
        // caught by the variable's bounds.
        const u64 ullAt = u64(u32(row)) * (ulWidth & 0xFFFFu) + u32(col);
        ulIndex = ullAt < 0xFFFF ? u32(ullAt) : 0xFFFFu;
    }
    return IndexCommon(c, p, q, ulIndex, 0, 0, pSaved);
}

// ---------------------------------------------------------------- scope (22)

u8* Scope(AI_st_Context* c, u8* p)
{
    GAO_st_GameObject* pSavedTarget = c->m_pstTargetObject;
    AI_st_ObjectAI* pSavedBlock = c->m_pstVariableBlock;
    AI_st_Model* pSavedModel = c->m_pstVariableModel;
    const u8 ucSavedIndex = c->m_ucVariableModelIndex;
    u8* q = p + 4;
    AI_st_Model* pNamed = nullptr;
    if (p[2] & 1) {
        pNamed = ModelOfWord(Word(q));
        q += 4;
    }
    if (p[2] & 2) {
        q = Run(c, q);
        if (c->m_ucFailed)
            return q;
        GAO_st_GameObject* pObject = AI_fn_pstCellObject(Pop(c, p));
        c->m_pstTargetObject = pObject;
        c->m_pstVariableBlock = AI_fn_pstObjectAI(pObject);
    }
    if ((p[2] & 1) && c->m_pstVariableBlock && pNamed) {
        const u8 s = AI_fn_ucFindTrackOfModel(c->m_pstVariableBlock, pNamed);
        if (s != 255) {
            c->m_pstVariableModel = c->m_pstVariableBlock->m_apstModels[s];
            c->m_ucVariableModelIndex = s;
        }
    }
    q = Run(c, q);
    c->m_pstTargetObject = pSavedTarget;
    c->m_pstVariableBlock = pSavedBlock;
    c->m_pstVariableModel = pSavedModel;
    c->m_ucVariableModelIndex = ucSavedIndex;
    return q;
}

// ---------------------------------------------------------------- jumps (23, 24), case (29)

// Where the jump node at p lands (a statement of its record: proven).
inline u8* JumpTarget(AI_st_Context*, u8* p)
{
    return p + 4 * s64(s16(Operand(p)));
}

u8* JumpIfFalse(AI_st_Context* c, u8* p)
{
    u8* q = Run(c, p + 4);
    return Pop(c, p) ? q : JumpTarget(c, p);
}

u8* Jump(AI_st_Context* c, u8* p)
{
    return JumpTarget(c, p);
}

u8* Case(AI_st_Context* c, u8* p)
{
    const u16 v = u16(Pop(c, p));
    u8* e = p;
    // An entry is the label and the jump after it, with code after both
    // (proven): the walk ends inside the record. Each entry passed over is
    // paid as a node, or a long case in a loop would walk thousands of
    // entries a node and outlast the budget's time.
    while ((e[1] & 63) == 29) {
        if ((e[0] == 1 && Operand(e) == v) || e[0] == 3)
            break;
        e += 8;
    }
    const u64 ullPassed = u64(e - p) / 8u;
    if (ullPassed && !AI_fn_bChargeNodes(c, ullPassed < AI_C_ulNodeBudget ? u32(ullPassed) : AI_C_ulNodeBudget + 1u, p))
        return e;
    return (e[1] & 63) == 29 ? e + 4 : e;
}

// ---------------------------------------------------------------- sequences (26, 28)

u8* ThreeInARow(AI_st_Context* c, u8* p)
{
    u8* q = Run(c, p + 4);
    q = Run(c, q);
    return Run(c, q);
}

u8* Prefix(AI_st_Context* c, u8* p)
{
    return Run(c, p + 4);
}

// ---------------------------------------------------------------- gates (27, 32, 33)

u8* EveryFrames(AI_st_Context* c, u8* p)
{
    const u8 b0 = p[0];
    const u32 ulSum = u32(c->m_pstVariableBlock ? c->m_pstVariableBlock->m_ucPhase : 0) + AI_g_ulFrameCounter;
    u8* q = p + 4;
    bool bOpen;
    if (b0 & 0x80) {
        bOpen = (ulSum & b0 & 0x3Fu) == 0;
    } else if (b0 & 0x40) {
        const u32 n = b0 & 0x3Fu;
        bOpen = ulSum % (n ? n : 1u) == 0;
    } else {
        q = Run(c, q);
        const u32 n = Pop(c, p);
        bOpen = ulSum % (n ? n : 1u) == 0;
    }
    return bOpen ? q : JumpTarget(c, p);
}

u8* EverySeconds(AI_st_Context* c, u8* p)
{
    u8* q = p + 4;
    f32 f;
    if (p[0] & 0x40) {
        f = AsFloat(Word(q));
        q += 4;
    } else {
        q = Run(c, q);
        f = 1.0f / AsFloat(Pop(c, p));
    }
    const ENG_st_Clock* k = ENG_fn_pdGetClock();
    const f64 t = k->m_dTotalGameTime;
    const f32 fPhase = f32(c->m_pstVariableBlock ? c->m_pstVariableBlock->m_ucPhase : 0) / 256.0f;
    const f64 x = t * f + fPhase;
    const bool bOpen = x - std::floor(x) <= f64(k->m_fGameFrameTime) * f;
    return bOpen ? q : JumpTarget(c, p);
}

u8* FirstTime(AI_st_Context* c, u8* p)
{
    AI_st_Track* e = c->m_pstTrackEntry;
    if (e && (e->m_ucFlags & AI_C_ucTrackEntered)) {
        e->m_ucFlags &= u8(~AI_C_ucTrackEntered);
        return p + 4;
    }
    return JumpTarget(c, p);
}

// ---------------------------------------------------------------- structure initialisation (34)

u8* StructureInit(AI_st_Context* c, u8* p)
{
    u8* q = p + 4;
    u32 ulOffset = Operand(p);
    if (ulOffset == 0x7FFF) {
        ulOffset = Word(q);
        q += 4;
    }
    const u32 ulCount = Word(q), ulStride = Word(q + 4), ulKey = Word(q + 8);
    q += 12;
    const AI_st_Model* m = StructureModel(ulKey);
    const AI_st_MemoryDescriptor* d = m ? m->m_pstObjectDescriptor : nullptr;
    if (!d)
        return q;
    u8* pFrame = reinterpret_cast<u8*>(c->m_pulFrameBase);
    const u32 ulLimit = AI_fn_ulRecordLocals(FrameRecord(c)) * 4u;
    if (ulOffset >= ulLimit)
        return q;
    // The elements that start in the frame: with no stride all lie on the
    // first, which one pass sets. Each field an element is given costs what
    // a node does and is paid from the run's budget.
    const u64 ullInFrame = ulStride ? (u64(ulLimit - ulOffset) + ulStride - 1) / ulStride : 1u;
    const u32 ulElements = u32(ullInFrame < ulCount ? ullInFrame : ulCount);
    const u64 ullFields = u64(ulElements) * d->m_ulCount;
    if (!AI_fn_bChargeNodes(c, ullFields < AI_C_ulNodeBudget ? u32(ullFields) : AI_C_ulNodeBudget + 1u, p))
        return q;
    for (u32 n = 0; n < ulElements; ++n) {
        const u64 ullAt = ulOffset + u64(n) * ulStride;
        if (ullAt >= ulLimit)
            break;
        u8* pElement = pFrame + ullAt;
        const u32 ulRoom = u32(ulLimit - ullAt);
        for (u32 i = 0; i < d->m_ulCount; ++i) {
            const AI_st_DescriptorField& f = d->m_astFields[i];
            if (f.m_ulOffset > ulRoom || f.m_ulSize > ulRoom - f.m_ulOffset)
                continue;
            if (f.m_uwFlags & AI_C_uwFieldString)
                std::memset(pElement + f.m_ulOffset, 0, f.m_ulSize);
            else if (f.m_uwFlags & AI_C_uwFieldInitial)
                AI_fn_lApplyFieldValue(&f.m_unValue, pElement, ulRoom, f.m_ulOffset, f.m_ulSize, f.m_uwFlags);
        }
    }
    return q;
}

// ---------------------------------------------------------------- table

struct HandlerTable {
    AI_tdpfnNodeHandler m_apfn[64];
    constexpr HandlerTable() : m_apfn()
    {
        for (auto& h : m_apfn)
            h = &Invalid;
        m_apfn[1] = &Constant;
        m_apfn[2] = &Variable<false>;
        m_apfn[3] = &Variable<false>;
        m_apfn[4] = &Variable<false>;
        m_apfn[7] = &Variable<true>;
        m_apfn[8] = &Variable<true>;
        m_apfn[9] = &Variable<true>;
        m_apfn[10] = &RunningObject;
        m_apfn[11] = &WorldObject;
        m_apfn[12] = &Assignment;
        m_apfn[13] = &Unary;
        m_apfn[14] = &Binary;
        m_apfn[15] = &EngineCall;
        m_apfn[16] = &ScriptCall;
        m_apfn[17] = &StateChange;
        m_apfn[18] = &Conversion;
        m_apfn[20] = &Wait;
        m_apfn[21] = &Index;
        m_apfn[22] = &Scope;
        m_apfn[23] = &JumpIfFalse;
        m_apfn[24] = &Jump;
        m_apfn[25] = &Return;
        m_apfn[26] = &ThreeInARow;
        m_apfn[27] = &EveryFrames;
        m_apfn[28] = &Prefix;
        m_apfn[29] = &Case;
        m_apfn[30] = &TwoLevelIndex;
        m_apfn[32] = &EverySeconds;
        m_apfn[33] = &FirstTime;
        m_apfn[34] = &StructureInit;
    }
};
constexpr HandlerTable g_stHandlers;

}  // namespace

const AI_tdpfnNodeHandler AI_g_apfnNodeHandlers[64] = {
#define H(i) g_stHandlers.m_apfn[i]
    H(0),  H(1),  H(2),  H(3),  H(4),  H(5),  H(6),  H(7),  H(8),  H(9),  H(10), H(11), H(12),
    H(13), H(14), H(15), H(16), H(17), H(18), H(19), H(20), H(21), H(22), H(23), H(24), H(25),
    H(26), H(27), H(28), H(29), H(30), H(31), H(32), H(33), H(34), H(35), H(36), H(37), H(38),
    H(39), H(40), H(41), H(42), H(43), H(44), H(45), H(46), H(47), H(48), H(49), H(50), H(51),
    H(52), H(53), H(54), H(55), H(56), H(57), H(58), H(59), H(60), H(61), H(62), H(63),
#undef H
};

u8* AI_fn_pucOutOfNodes(AI_st_Context* pContext, u8* pNode)
{
    FailAt(pContext, pNode, "a run past its budget of nodes");
    return pNode;
}

bool AI_fn_bChargeNodes(AI_st_Context* pContext, u32 ulNodes, const u8* pNode)
{
    if (pContext->m_ulNodesLeft < ulNodes) {
        pContext->m_ulNodesLeft = 0;
        FailAt(pContext, pNode, "a run past its budget of nodes");
        return false;
    }
    pContext->m_ulNodesLeft -= ulNodes;
    return true;
}

bool AI_fn_bChargeStateChange(AI_st_Context* pContext, const u8* pNode)
{
    if (pContext->m_ulChangesLeft == 0) {
        FailAt(pContext, pNode, "a run past its 64 state changes");
        return false;
    }
    --pContext->m_ulChangesLeft;
    return true;
}

u8* AI_fn_pucOutOfCode(AI_st_Context* pContext, u8* pNode)
{
    FailAt(pContext, pNode, "a node that runs past the end of its record");
    return pNode;
}

namespace {

u8* TooDeep(AI_st_Context* c, u8* p)
{
    FailAt(c, p, "AI code nested deeper than 512 KB of the machine stack");
    return p;
}

}  // namespace

bool AI_fn_bEnterCode(AI_st_Context* pContext, AI_st_CodeRecord* pstRecord, u32 ulHeader, const char** pszRefused)
{
    if (!pstRecord) {
        AI_fn_vRunOutsideRecords(pContext);
        return true;
    }
    if (const char* szWhy = AI_fn_szProvenCode(pstRecord, ulHeader)) {
        if (pszRefused) {
            *pszRefused = szWhy;
            return false;
        }
        // The record is refused whole: the error names none of its nodes.
        pContext->m_pNextNode = nullptr;
        AI_fn_vRaiseError(pContext, szWhy);
        return false;
    }
    pContext->m_pCodeEnd = pstRecord->m_pBytes + AI_fn_ulCodeEnd(pstRecord->m_pBytes, ulHeader);
    pContext->m_ulFrameBytes = u32(Trov::ReadU16Le(pstRecord->m_pBytes)) * 4u;
    return true;
}

u8* AI_fn_pucRunNodes(AI_st_Context* pContext, u8* pNode)
{
    while (!pContext->m_ucStop)
        pNode = AI_fn_pucRunNode(pContext, pNode);
    return pNode;
}

bool AI_fn_bInRunData(const AI_st_Context* pContext, const void* pBlock, u64 ullBytes)
{
    const uintptr_t ulAt = reinterpret_cast<uintptr_t>(pBlock);
    const auto Inside = [&](const void* pFirst, u64 ullSize) {
        const uintptr_t ulFirst = reinterpret_cast<uintptr_t>(pFirst);
        return ulAt >= ulFirst && ulAt - ulFirst <= ullSize && ullBytes <= ullSize - (ulAt - ulFirst);
    };
    if (Inside(AI_g_aucScratch, sizeof AI_g_aucScratch))
        return true;
    // Translated code keeps its locals in the module's own frames.
    if (AI_g_ucCompiledMode && AI_fn_bInModuleData(pBlock, ullBytes))
        return true;
    return pContext && pContext->m_pulStackBase &&
           Inside(pContext->m_pulStackBase, u64(pContext->m_pulStackEnd - pContext->m_pulStackBase) * 4u);
}

namespace {

// The last block the door below measured and took, from the address it was
// handed to the end of what holds it, and the blocks' generation it was
// measured in: a call on the same block again (a vector function's
// arguments, a loop over an array) takes it on a few comparisons. Any free,
// shrink or pool release since changes the generation, so a block gone is
// never taken from here. One per thread: a thread of its own never sees
// another's block.
struct MeasuredBlock {
    uintptr_t m_ulFirst = 0;
    uintptr_t m_ulEnd = 0;
    u64 m_ullGeneration = ~u64(0);
    bool m_bWritable = false;
};
thread_local MeasuredBlock t_stLastBlock;

}  // namespace

u8* AI_fn_pucScriptData(const AI_st_Context* pContext, u32 ulCell, u32 ulBytes, bool bWritten)
{
    u8* p = Address(ulCell);
    if (!p)
        return nullptr;
    const uintptr_t ulAt = reinterpret_cast<uintptr_t>(p);
    const MeasuredBlock& k = t_stLastBlock;
    if (ulAt - k.m_ulFirst < k.m_ulEnd - k.m_ulFirst && ulBytes <= k.m_ulEnd - ulAt && (k.m_bWritable || !bWritten) &&
        k.m_ullGeneration == Trov::BlocksGeneration())
        return p;
    if (AI_fn_bInRunData(pContext, p, ulBytes))
        return p;
    // Read before the measurement: a block that goes while it is measured
    // leaves the entry stale from the start.
    const u64 ullGeneration = Trov::BlocksGeneration();
    u64 ullRoom = 0;
    if (!AI_fn_bMeasuredRoom(p, &ullRoom, bWritten) || ulBytes > ullRoom)
        return nullptr;
    t_stLastBlock = {ulAt, ulAt + uintptr_t(ullRoom), ullGeneration, bWritten};
    return p;
}

const u8* AI_fn_pucEngineRecord(const AI_st_Context* pContext, u32 ulCell, u32 ulBytes)
{
    const u8* p = AI_fn_pucScriptData(pContext, ulCell, ulBytes, false);
    if (!p)
        return nullptr;
    // A script writes its own memory as it likes: a record there may be a
    // forgery whose pointers lead anywhere. Engine records live only in
    // memory the engine keeps for itself, and the engine makes them at run
    // time: the program's image and the module's texts hold constants, which
    // the function would write or follow as a record.
    u64 ullRoom = 0;
    for (const u8* q : {p, p + (ulBytes ? ulBytes - 1 : 0)})
        if (AI_fn_bInRunData(pContext, q, 1) || AI_fn_bInModuleData(q, 1) || AI_fn_bScriptDataRoom(q, &ullRoom) ||
            AI_fn_bInScriptTexts(q) || AI_fn_bInConstants(q))
            return nullptr;
    return p;
}

u8* AI_fn_pucComputedTarget(AI_st_Context* pContext, const u8* pNode, u32 ulCell, u32 ulBytes, u8 ucUse)
{
    // The widths of the kinds held as words (cells, vectors, matrices,
    // string slots); a structure's copy is measured apart.
    const bool bWords = ulBytes == 4 || ulBytes == 12 || ulBytes == 64;
    return MeasuredTarget(pContext, pNode, ulCell, ulBytes, ucUse, bWords);
}

u32 AI_fn_ulKindSize(u8 ucKind)
{
    return g_stSizes.m_aucSize[ucKind & 127];
}
