#pragma once
// The visual record of a game object (identity 0x8) as the game-object code
// meets it: the flag word, the geometry, the placement and bounds pointers
// that the identity-flag change keeps current, the display flags and the link
// record. The graphics layer owns the record's contents.
//
// Not built yet: no geometry is ever attached, so a visual has no box, no
// links and no lights to copy or reset.
#include "trov/core/trov_types.h"

struct GEO_st_Box;
struct GAO_st_GameObject;
struct COL_st_ObjectBounds;

// Visual flag word bits that the game-object code reads or writes.
constexpr u32 GAO_C_ulVisualFlag80 = 0x80;
constexpr u32 GAO_C_ulVisualOnGrid = 0x400;
constexpr u32 GAO_C_ulVisualLitByDynamicLights = 0x4000;
constexpr u32 GAO_C_ulVisualPositionPlacement = 0x100000;
constexpr u32 GAO_C_ulVisualFixedBox = 0x800000;

struct GAO_st_Visual {
    u32 m_ulFlags;
    u32 m_ulDisplayFlags;            // bit 0x4 set by state flag 0x0004
    void* m_pGeometry;               // null: no geometry
    void* m_pPlacement;              // the object's placement block
    COL_st_ObjectBounds* m_pstBounds;
    void* m_pLinkRecord;             // null: no links
    u8 m_aucRest[152];               // the graphics layer's own fields
};

// Initialises a freshly allocated record.
void GAO_fn_vInitVisual(GAO_st_Visual* pVisual);
// Frees everything the visual owns (not the record itself).
void GAO_fn_vFreeVisual(GAO_st_Visual* pVisual);
void GAO_fn_vCopyVisual(GAO_st_Visual* pDest, const GAO_st_Visual* pSource);
// Sets the flag word, allocating or freeing the parts tied to flags.
void GAO_fn_vSetVisualFlags(GAO_st_Visual* pVisual, u32 ulFlags);
void GAO_fn_vDetachVisualLinks(void* pLinkRecord);
void GAO_fn_vResetVisualFromGeometry(GAO_st_Visual* pVisual);
// The visual's box at its placement.
void GAO_fn_vGetVisualBox(const GAO_st_Visual* pVisual, GEO_st_Box* pBox);
void GAO_fn_vAddLightToVisual(GAO_st_GameObject* pLight, GAO_st_GameObject* pObject);
bool GAO_fn_bRemoveLightFromVisual(GAO_st_Visual* pVisual, GAO_st_GameObject* pLight);
