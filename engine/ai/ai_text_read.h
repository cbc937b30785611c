#pragma once
// Text a script hands the engine by cell, read only as far as what holds it.
// A cell is any 32-bit number: the engine reads text where it handed text
// out - the string pool (by the run that holds it), the arena (by the live
// block that holds it: the interpreter's constants, AI memory) and the shared
// empty texts - and, for a translated AI module's own constants, inside the
// text area the booted module names (to its end). Anything else names
// nothing: a number that was never text, a freed block, the module's other
// memory, a constant of the program, and a UTF-16 text at an odd address (no
// text the engine hands out starts there).
#include "trov/core/trov_types.h"

// The text area of the AI module booted (AI_C_szTextAreaEntry); null when no
// module is booted or it names none. An area the engine cannot trust as the
// module's own memory is refused with a line, and the module then hands no
// text: one that wraps, is empty or larger than AI_C_ulModuleTextsMost, that
// overlaps the arena, the string pool or the program's image, or that has a
// page that cannot be read. Answers whether the area was taken.
constexpr u32 AI_C_ulModuleTextsMost = 64u << 20;
bool AI_fn_bSetModuleTexts(const void* pFirst, u32 ulBytes);

// Whether p lies in the string pool's units or the module's text area:
// texts a script makes or names, never an engine record.
bool AI_fn_bInScriptTexts(const void* p);

// The data area of the AI module booted (AI_C_szDataAreaEntry): where its
// translated code keeps its locals and temporaries. Null when no module is
// booted or it names none; refused with a line as a text area is (and when
// it overlaps the text area). Answers whether the area was taken.
bool AI_fn_bSetModuleData(const void* pFirst, u32 ulBytes);
// Whether the ullBytes at p lie wholly in that area.
bool AI_fn_bInModuleData(const void* p, u64 ullBytes);

// Bytes from p to the end of what holds it, when p lies in memory the
// engine measures. Bytes to be written (bWritten) must lie in script data: a
// string pool run or a live block the AI layer made as data
// (AI_fn_bScriptDataRoom). Bytes only read may also lie in any live arena
// block, the booted module's text area and the program's image (the
// engine's own constants). False for any other number, which nothing here
// can measure.
bool AI_fn_bMeasuredRoom(const void* p, u64* pullRoom, bool bWritten = false);
// Whether p lies in the booted module's text area or the program's image:
// constants to read as text, never a record the engine made at run time.
bool AI_fn_bInConstants(const void* p);

// Copies the text at p (before its terminator, at most ulMost characters)
// into pOut, which holds ulMost + 1, and terminates it. Answers the
// characters copied, -1 when p names no text (pOut then holds the empty
// text). *pbEnded, when given, tells whether the terminator was found.
// Inside a run the characters read are paid from its node budget
// (AI_C_ulTextNodeCharacters), as are those AI_fn_bTextEnds walks.
s32 AI_fn_lReadText(const char* p, char* pOut, u32 ulMost, bool* pbEnded = nullptr);
s32 AI_fn_lReadText(const u16* p, u16* pOut, u32 ulMost, bool* pbEnded = nullptr);

// Whether p names a text whose terminator lies within what holds it (within
// as many characters as the string pool holds): what a text cell must be
// before a function reads it to its terminator.
bool AI_fn_bTextEnds(const void* p, bool bWide);

// p when it names a text whose terminator lies within what holds it (a
// constant of the program counts, and a pointer no cell holds is the
// engine's own), else the shared empty text: what an operator on texts
// reads, so that a cell naming no text acts as the empty one.
const char* AI_fn_szTextOrEmpty(const char* p);
const u16* AI_fn_wszTextOrEmpty(const u16* p);

// Characters of the text at p before its terminator, as an operator reads
// it (0 for a cell naming no text); then the first ulChars of it copied into
// pOut (which may overlap it), a constant of the program through copies, as
// its walk may pass the end of the object holding it.
u32 AI_fn_ulTextLength(const char* p);
u32 AI_fn_ulTextLength(const u16* p);
void AI_fn_vCopyText(char* pOut, const char* p, u32 ulChars);
void AI_fn_vCopyText(u16* pOut, const u16* p, u32 ulChars);

// Operator op (14 to 19) on two texts of kind 11 (narrow) or 34 (wide), each
// read in place as above, so a cell naming no text compares as the empty
// text: the comparison of both modes.
u32 AI_fn_ulCompareTexts(u8 op, u8 k, const void* a, const void* b);
