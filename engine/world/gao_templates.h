#pragma once
// Template sharing of game objects. An object stored with a template (another
// game object) keeps only a few components of its own and takes the others
// from the template after load. While a main world loads, the engine state's
// update match table (wor_match_table.h) records each such instance with its
// template, and what owner objects share (their further levels of detail).
#include "engine/world/gao_object.h"

// Identity bits an instance keeps of its own: placement, bounds, AI, light,
// sound, children and the high bits.
constexpr u32 GAO_C_ulInstanceIdentityMask = 0xEE805207;
// Flag byte 0 (m_ucActivityFlags): an instance not yet brought up to date.
constexpr u8 GAO_C_ucNeedsUpdate = 0x80;

// Sharing is on while the engine state's match table is made and enabled.
bool GAO_fn_bTemplateSharingOn();

// Objects of the special kinds 224-226, 228-230 and 232 (not 227 or 231).
bool GAO_fn_bIsSpecialKind(const GAO_st_GameObject* pObject);
