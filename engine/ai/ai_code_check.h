#pragma once
// The proof a code record gets once, when it is read: the interpreter runs
// what it proves without asking again. One pass parses the record's code
// from its header to its reference list as the handlers run it (each node's
// own words, then its operands in prefix order) and proves:
// - every node has a type the interpreter runs, and its own words (extension
//   words, a text constant with its terminating zero) lie inside the code;
// - every operand a node runs is there: no node's operands run past the code
//   (a return among the operands of a loop that heeds the run's stop, an
//   engine call's arguments say, ends them as the run's stop does);
// - every jump (the conditional, the plain, the three gates) is a statement
//   of its own and lands on a statement of the record; the jump of a logical
//   and or or lands just after its right operand; a case entry is a label,
//   then a jump, then more code; a state change that goes on at once in the
//   new state (into another record) is a statement of its own too;
// - every one-cell local a node names lies inside the frame of the record's
//   locals;
// - no node lies more than AI_C_ulNestingLevels levels under its statement
//   (the translator refuses the same depth), so a statement's nested node
//   runs stay well inside the run's share of the machine stack in every
//   build;
// - the state's exit entry is a statement, and every word the loader writes
//   a reference into is a value word of a node (never a node's own word, a
//   text or a call's kinds), so that the references leave what was proven.
// What stays to the run: the node budget and the nesting of script calls
// and nested runs on each other (their counts, and the machine stack the
// run has taken as the net under them): what the code does, not what it
// is; the record's end
// (a statement list may run off its last statement); and a wait's resume
// word (kept in the object's block, which saves and scripts write).
#include "engine/ai/ai_model.h"

// Proves the record (its header AI_C_ulStateHeader or AI_C_ulFunctionHeader
// bytes long); null when it holds, else why not. On success the record keeps
// its statements' map (m_pulStatements) and m_ucChecked says proven.
const char* AI_fn_szCheckCode(AI_st_CodeRecord* pstRecord, u32 ulHeader);

// The record proven (checked now if it was not yet): null, or why it is not.
const char* AI_fn_szProvenCode(AI_st_CodeRecord* pstRecord, u32 ulHeader);

// The byte offset starts a statement of a proven record.
inline bool AI_fn_bStatementAt(const AI_st_CodeRecord* pstRecord, u32 ulOffset)
{
    const u32 w = ulOffset / 4;
    return (ulOffset & 3) == 0 && pstRecord->m_pulStatements && w < pstRecord->m_ulStatementWords &&
           (pstRecord->m_pulStatements[w / 32] >> (w % 32) & 1u);
}

// Bytes of code (header included) of a record: up to its reference list.
u32 AI_fn_ulCodeEnd(const u8* pRecord, u32 ulHeader);
