#pragma once
// The node interpreter: AI code is a stream of 4-byte node words inside the
// state and function records of a model. Byte 0 holds a kind or flags, byte
// 1 the node type in bits 0-5, bytes 2-3 a 16-bit operand; some nodes are
// followed by an extension word. Expressions are written in prefix order:
// an operator node is followed by its operands, and a handler evaluates an
// operand by running the node at hand and going on from the node it returns.
//
// Dispatch is one table lookup on the 6 type bits. The code was proven
// when its record was read (engine/ai/ai_code_check.h): a node's words and
// its operands lie inside the record, jumps land on statements, one-cell
// locals lie in the frame. Each node still checks its run's budget and the
// record's end (a statement list may run off its last statement); each
// operand run, the nesting depth.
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

// The memory at a cell AI code computed rather than named (a variable's
// address is named): what an assignment, a step or a by-reference argument
// writes there, or a vector or a structure read from there. Answers the
// address when the ulBytes from it lie wholly in memory the engine handed
// out for script data - the context's value stack (the running frames and
// their locals), the scratch area, a string pool run or a live block the AI
// layer made as data (objects' model memory, models' static data, arrays'
// elements: AI_fn_bScriptDataRoom) - and, for a read, also any live arena
// block and the engine's and the booted module's constants; null for
// anything else: a number never handed out, the engine's own records or a
// script's code (for a write), a freed block, bytes past a block's end.
// Whether the bytes lie wholly in the scratch area or the context's value
// stack (the running script's frames and locals).
bool AI_fn_bInRunData(const AI_st_Context* pContext, const void* pBlock, u64 ullBytes);
u8* AI_fn_pucScriptData(const AI_st_Context* pContext, u32 ulCell, u32 ulBytes, bool bWritten);
// The ulBytes of an engine record the cell names by handle, read as above
// but never in anything a script writes or names as its own (model memory,
// static data, array elements, the value stack, the scratch area, the
// module's data and text areas, the string pool); null otherwise.
const u8* AI_fn_pucEngineRecord(const AI_st_Context* pContext, u32 ulCell, u32 ulBytes);

// The same for a target an assignment (AI_C_ucTargetAssigned) or a step
// (AI_C_ucTargetStepped) writes: null fails the run at pNode (no node: a
// translated run's) with the interpreter's line for the use.
u8* AI_fn_pucComputedTarget(AI_st_Context* pContext, const u8* pNode, u32 ulCell, u32 ulBytes, u8 ucUse);

// Fails the run whose node budget is spent; answers pNode.
u8* AI_fn_pucOutOfNodes(AI_st_Context* pContext, u8* pNode);

// Pays ulNodes of the run's budget for work done beside a node; false, the
// budget spent and the run failed with its line at pNode, when it has fewer.
bool AI_fn_bChargeNodes(AI_st_Context* pContext, u32 ulNodes, const u8* pNode);

// Takes one of the top-level run's state changes (AI_C_ulStateChanges);
// false, the run failed with its line at pNode (null in a compiled run),
// when none is left.
bool AI_fn_bChargeStateChange(AI_st_Context* pContext, const u8* pNode);

// Fails the run at a node at its record's end; answers pNode.
u8* AI_fn_pucOutOfCode(AI_st_Context* pContext, u8* pNode);

// Machine stack a top-level run's nested node runs may take (operands,
// scopes, script calls, nested runs): deeper code fails its run instead of
// exhausting the stack. A node run takes some 100 to 400 bytes of it, so a
// statement's own AI_C_ulNestingLevels levels stay well inside it: only
// deep statements stacked on each other through script calls or nested
// runs meet it.
constexpr u32 AI_C_ulNestingStack = 512u * 1024u;

// Runs one node (an operand or a statement) and answers the next. Each node
// takes one of the run's budget: code that loops within one run (a jump of
// 0 words) stops with an AI error once it is spent.
inline u8* AI_fn_pucRunNode(AI_st_Context* pContext, u8* pNode)
{
    if (pContext->m_ulNodesLeft == 0)
        return AI_fn_pucOutOfNodes(pContext, pNode);
    if (pNode >= pContext->m_pCodeEnd)
        return AI_fn_pucOutOfCode(pContext, pNode);
    --pContext->m_ulNodesLeft;
    return AI_g_apfnNodeHandlers[pNode[1] & 63](pContext, pNode);
}

// Makes the record the running code (its end, its frame) once it is proven;
// false, with an AI error saying why, when its code is refused (or, given
// pszRefused, the reason there and no error). Null: no record runs.
bool AI_fn_bEnterCode(AI_st_Context* pContext, AI_st_CodeRecord* pstRecord, u32 ulHeader,
                      const char** pszRefused = nullptr);

// Runs nodes until one sets the stop flag; answers the node where it stopped.
u8* AI_fn_pucRunNodes(AI_st_Context* pContext, u8* pNode);

// Size in bytes of a value kind (0 for kinds without a fixed size).
u32 AI_fn_ulKindSize(u8 ucKind);
