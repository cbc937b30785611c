#pragma once
// What scripts make and destroy: small reference-counted pointer groups (an
// object's zone list at identity 0x800 is one: its items are zones and its
// parent is the template's group) and the list of objects a script destroys.
#include "engine/foundation/eng_array.h"
#include "engine/world/col_zone.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct MTH_st_Vector3;

using GAO_st_PointerGroup = COL_st_ZoneList;
// The index iteration answers when no item is left.
constexpr u8 GAO_C_ucNoGroupItem = 0xFF;

// Gives the group ucCount zeroed item slots and no template group (no slots
// when they cannot be had).
void GAO_fn_vInitPointerGroup(GAO_st_PointerGroup* pGroup, u8 ucCount);
// Drops one reference; the last releases every item and the template's
// group, and frees the group.
void GAO_fn_vReleasePointerGroup(GAO_st_PointerGroup* pGroup);
// The index of the first (or the next after ucIndex) non-null item and the
// item; GAO_C_ucNoGroupItem and null when none is left. Slots from 255 on are
// beyond the index's reach.
u8 GAO_fn_ucFirstGroupItem(const GAO_st_PointerGroup* pGroup, void** ppItem);
u8 GAO_fn_ucNextGroupItem(u8 ucIndex, const GAO_st_PointerGroup* pGroup, void** ppItem);

// An item of a destruction list.
struct GAO_st_DestroyItem {
    u32 m_ulValue;
    GAO_st_GameObject* m_pstObject;
};
// Destroys the listed objects: without a current world each is released;
// otherwise it is marked deleted (flag byte 0 bits 0x18, unless 0x08 is set
// already) and leaves the current world. Then the list is emptied and freed.
void GAO_fn_vDestroyObjectList(ENG_st_Array* pList);

// A copy of the object (state flag 0x4) whose children are copies of the
// source's (state flag 0x4 too); with a position the copy is placed there,
// its children keeping their offsets, and its second placement follows.
// Null when the object cannot be copied.
GAO_st_GameObject* GAO_fn_pstCloneWithChildren(GAO_st_GameObject* pSource, const MTH_st_Vector3* pPosition);
// A script's clone: made as above, reset, hidden (state 0x20 and 0x40 set,
// 0x1 and 0x2 clear) or shown (0x20 and 0x40 clear), and put with its
// children into the current world, when there is one, in the activity and
// display groups 14. Null for an object that is not live or cannot be copied.
GAO_st_GameObject* GAO_fn_pstCloneGameObjectAt(const MTH_st_Vector3* pPosition, GAO_st_GameObject* pSource, bool bHide);

// Display-text objects: a new object (state 0x4 set, 0x20 and 0x40 clear;
// identity 0x20B; an identity matrix) whose visual holds the text laid out in
// the font the key selects, with the colour and size (and, with the flag, the
// colour pair) as its text state, boxed by its geometry and put into the
// current world in groups 14, or, without a world, holding one reference of
// its own. *ppOut is null when the store is full. Wide text draws the glyph of
// each character's low byte.
void GAO_fn_vCreateTextObject(GAO_st_GameObject** ppOut, const char* szText, u32 ulFontKey, u8 ucColour, f32 fSize,
                              f32 fWidth, f32 fHeight, u8 ucFlag, const u32* pulColourPair);
void GAO_fn_vCreateWideTextObject(GAO_st_GameObject** ppOut, const u16* pwText, u32 ulFontKey, u8 ucColour,
                                  f32 fSize, f32 fWidth, f32 fHeight, u8 ucFlag, const u32* pulColourPair);
// Lays a new text out in the object's geometry with the font and looks given
// and boxes the object again; nothing for an object without text geometry.
void GAO_fn_vSetTextObjectTextNarrow(u32 ulFontKey, GAO_st_GameObject* pObject, const char* szText, u8 ucColour,
                                     f32 fSize, f32 fWidth, f32 fHeight, u8 ucFlag, const u32* pulColourPair);
void GAO_fn_vSetTextObjectTextWide(u32 ulFontKey, GAO_st_GameObject* pObject, const u16* pwText, u8 ucColour,
                                   f32 fSize, f32 fWidth, f32 fHeight, u8 ucFlag, const u32* pulColourPair);
