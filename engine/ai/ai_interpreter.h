#pragma once
// The node interpreter: AI code is a stream of 4-byte node words inside the
// state and function records of a model. Byte 0 holds a kind or flags, byte
// 1 the node type in bits 0-5, bytes 2-3 a 16-bit operand; some nodes are
// followed by an extension word. Expressions are written in prefix order:
// an operator node is followed by its operands, and a handler evaluates an
// operand by running the node at hand and going on from the node it returns.
//
// Dispatch is one table lookup on the 6 type bits, after the one check that
// the node lies inside its record (AI_fn_bNodeInCode).
// Operands that are integer constants or one-cell locals are read in place
// by the node that takes them, each still taking its node of the budget.
// An operand that fails the run (its budget spent) leaves the node that
// takes it nothing: that node writes, calls and dereferences nothing.
// Invalid element indices never reach memory outside the variable: such an
// access (or one whose element lies outside the memory block holding the
// variable) reads and writes a zeroed scratch area instead.
#include "engine/ai/ai_context.h"
#include "engine/ai/ai_model.h"

// A node handler: runs the node and answers the next node.
using AI_tdpfnNodeHandler = u8* (*)(AI_st_Context* pContext, u8* pNode);

// 64 entries, one per 6-bit type; types outside the 35 the code uses (and
// the reserved ones) raise an AI error and stop the run.
extern const AI_tdpfnNodeHandler AI_g_apfnNodeHandlers[64];

constexpr u32 AI_C_ulScratchBytes = 16384;
// Where invalid element accesses land (zeroed before each use).
extern u8 AI_g_aucScratch[AI_C_ulScratchBytes];

// Fails the run whose node budget is spent; answers pNode.
u8* AI_fn_pucOutOfNodes(AI_st_Context* pContext, u8* pNode);

// Fails the run at a node that does not lie whole inside its record's code;
// answers pNode.
u8* AI_fn_pucOutOfCode(AI_st_Context* pContext, u8* pNode);

// Bytes the node at pNode takes at least: its own word, the extension words
// it reads, and one word for each operand it always runs (the least an
// operand takes). No more than pRoom bytes of the node are read to tell;
// above pRoom when the node cannot fit in them (a text constant without its
// terminating zero among them too).
u32 AI_fn_ulNodeExtent(const u8* pNode, u32 ulRoom);
// The most AI_fn_ulNodeExtent answers for a node that is not a text
// constant (a script call on an object with every extension word).
constexpr u32 AI_C_ulLongestNode = 36;

// The only door through which a node is read: the node at pNode, with what
// it reads of itself and the least its operands take, lies inside the code
// of the running record (from its header to its reference list). Code run
// outside a record (none running) is not checked. Damaged code then ends
// its run at the record's end instead of reading what follows it.
inline bool AI_fn_bNodeInCode(const AI_st_Context* pContext, const u8* pNode)
{
    const u8* r = pContext->m_pFunctionRecord;
    u32 ulHeader = AI_C_ulFunctionHeader;
    if (!r) {
        r = pContext->m_pStateRecord;
        ulHeader = AI_C_ulStateHeader;
        if (!r)
            return true;
    }
    const u32 ulList = 4u * u32(r[2] | (r[3] << 8));
    const u8* pEnd = r + (ulList > ulHeader ? ulList : ulHeader);
    if (pNode < r + ulHeader || pNode >= pEnd)
        return false;
    // Far from the end only a text constant can run past it: no other node
    // takes more than AI_C_ulLongestNode bytes at least.
    const u32 ulRoom = u32(pEnd - pNode);
    if (ulRoom >= AI_C_ulLongestNode && !((pNode[1] & 63) == 1 && (pNode[0] == 11 || pNode[0] == 34)))
        return true;
    return ulRoom >= 4 && AI_fn_ulNodeExtent(pNode, ulRoom) <= ulRoom;
}

// Runs one node (an operand or a statement) and answers the next. Each node
// takes one of the run's budget: code that loops within one run (a jump of
// 0 words) stops with an AI error once it is spent.
inline u8* AI_fn_pucRunNode(AI_st_Context* pContext, u8* pNode)
{
    if (pContext->m_ulNodesLeft == 0)
        return AI_fn_pucOutOfNodes(pContext, pNode);
    if (!AI_fn_bNodeInCode(pContext, pNode))
        return AI_fn_pucOutOfCode(pContext, pNode);
    --pContext->m_ulNodesLeft;
    return AI_g_apfnNodeHandlers[pNode[1] & 63](pContext, pNode);
}

// Runs nodes until one sets the stop flag; answers the node where it stopped.
u8* AI_fn_pucRunNodes(AI_st_Context* pContext, u8* pNode);

// Size in bytes of a value kind (0 for kinds without a fixed size).
u32 AI_fn_ulKindSize(u8 ucKind);
