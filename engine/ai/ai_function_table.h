#pragma once
// The engine-function table: AI code reaches every engine service through a
// numbered function. The table has 3,390 slots, slot = function id; the
// {id, function} pairs come from a registration list that the composition
// root hands over before AI start (the engine-function library's list), or
// that a test hands over. The interpreter's call node and the AI module call
// through the same slots, with the same cells and result kinds.
#include "engine/ai/ai_context.h"

// Result kinds: bits 4 to 6 of a call node's byte 0.
enum : u8 {
    AI_C_ucKindMatrix = 0x00,  // 64 bytes through the hidden pointer, 16 cells
    AI_C_ucKindWord = 0x10,
    AI_C_ucKindBool = 0x20,    // the result AND 1
    AI_C_ucKindByte = 0x30,    // the result AND 0xFF
    AI_C_ucKindShort = 0x40,   // the result AND 0xFFFF
    AI_C_ucKindWord2 = 0x50,
    AI_C_ucKindFloat = 0x60,   // the float's bits
    AI_C_ucKindVector = 0x70,  // 12 bytes through the hidden pointer, 3 cells
    AI_C_ucKindMask = 0x70,
    AI_C_ucPushResult = 0x80,  // byte 0 bit 7: the result is pushed
};
constexpr u32 AI_C_ulMaxCallCells = 6;

// The list AI_fn_vBuildFunctionTable stores (null: none); AI start builds
// the table of the context it makes. The pairs must stay
// valid while the context lives; ids of 3,390 and above are not stored.
void AI_fn_vRegisterEngineFunctions(const AI_st_EngineFunctionPair* pPairs, u32 ulCount);
// Zeroes the slots, then stores the registered pairs, slot = id.
void AI_fn_vBuildFunctionTable(AI_st_Context* pContext);

// Argument cells of an argument-count class (0 to 63): 6 minus the number of
// leading one bits of the 6-bit class, never below 0.
u8 AI_fn_ucArgumentCells(u8 ucClass);
// The class of a call node: operand bits 13-15 above byte 0 bits 1-3.
inline u8 AI_fn_ucCallClass(u8 ucByte0, u16 uwOperand)
{
    return u8(((uwOperand >> 13) << 3) | ((ucByte0 >> 1) & 7));
}
// Cells the kind pushes as its result: 16, 3 or 1.
u32 AI_fn_ulResultCells(u8 ucKind);

// The call of a call node whose argument cells are on the stack: takes the
// class's cells from the top (push order), calls the slot of the id (operand
// bits 0-12) and, when byte 0 has bit 7, pushes the result as its kind says.
// An empty slot raises an AI error; a call whose cells with the hidden
// result pointer would pass six makes no call. Either way the arguments are
// taken and, when asked, the kind's width of zero cells is pushed, so the
// stack stays balanced. A cell that the row's kinds say must name something
// and does not (null where its function takes no null, all ones, a freed
// game object) makes no call either: the row's failure value is the answer
// and the id is logged once. Every call gets the 64-byte result storage, so
// a node whose kind differs from its function's reads what the function
// left there.
void AI_fn_vCallEngineFunction(AI_st_Context* pContext, u8 ucByte0, u16 uwOperand);

// The checks of that call for callers that hold no node (the AI module's
// checking entries): the first cell of the row that names nothing, -1 when
// every cell may be passed, reading only the cells the row's kinds name;
// and the refusal, which releases the row's texts, logs the id once and
// answers the row's failure value.
s32 AI_fn_lRefusedCell(const AI_st_CallKinds& stKinds, const u32* pulCells);
u32 AI_fn_ulRefuseCall(AI_st_Context* pContext, u32 ulId, u32 ulCell, const u32* pulCells);
