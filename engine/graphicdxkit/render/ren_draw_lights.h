#pragma once
// The lights of an object draw: at most 32 of the visual's own light list,
// the nearest first when it holds more, counted by kind into the draw's
// standard-shader key, with the shadow-map sampler's filters; in a pass
// lit by one shadow light only the key is marked for that light.
#include "trov/core/trov_types.h"

struct GAO_st_Visual;
struct GAO_st_VisualLight;
struct LGT_st_Light;
struct LGT_st_LightFrameData;
struct REN_st_DrawContext;
struct REN_st_RendererState;

constexpr u32 REN_C_ulDrawLightsMax = 32;

// Key bits of the light selections.
constexpr u32 REN_C_ulKey0NoLights = 0x1;
constexpr u32 REN_C_ulKey0SpotShift = 2;   // three bits
constexpr u32 REN_C_ulKey0PointShift = 5;  // three bits
constexpr u32 REN_C_ulKey0DirShift = 8;    // two bits
constexpr u32 REN_C_ulKey0CountMask = 0x3FC;
constexpr u32 REN_C_ulKey2Parallel = 0x1;
constexpr u32 REN_C_ulKey2SunShadow = 0x2;
constexpr u32 REN_C_ulKey2FilterType = 0x100;
constexpr u32 REN_C_ulKey2ApplyShadow = 0x1000;
constexpr u32 REN_C_ulKey2SunLight = 0x1103;  // apply, filter type, sun shadow, parallel
constexpr u32 REN_C_ulKey3ShadowModeShift = 20;  // two bits
constexpr u32 REN_C_ulKey3SunChosen = 0x200;

// Set while the screen sub-pass of a view draws: its draws take no light.
extern u8 REN_g_bSubPass;

// Fills the request's lights, light count and key bits for the visual.
void REN_fn_vSelectDrawLights(REN_st_DrawContext* pstRequest, REN_st_RendererState* pstState,
                              const GAO_st_Visual* pVisual);

// The light's per-frame camera-space row; null for a light without one.
const LGT_st_LightFrameData* REN_fn_pstLightFrameRow(const REN_st_RendererState* pstState,
                                                     const LGT_st_Light* pLight);
// The sort keys of lights: the squared camera-space distance as float bits
// (ascending is nearest first); lights without a row sort last.
u32 REN_fn_ulLightListEntryKey(const void* pEntry);    // a GAO_st_VisualLight
u32 REN_fn_ulLightPointerKey(const void* pEntry);      // an LGT_st_Light*
// Sorts records ascending by a light key: the small sort up to 59, the
// radix sort above.
void REN_fn_vSortLightRecords(void* pRecords, u32 ulRecordSize, u32 ulCount, u32 (*pfnKey)(const void*));

// New flag word = set bits | (old flags without the clear mask).
void REN_fn_vChangeLightFlags(u16 uwClear, LGT_st_Light* pLight, u16 uwSet);
// The shadow-map sampler: point mips; linear min and mag filters when the
// shadow depth is compared in hardware, else point; the four-texel fetch
// switch when asked.
void REN_fn_vSetShadowSamplerFilters(const REN_st_RendererState* pstState, bool bFetch4);
// Whether a light's group is in a group mask: bit (group - 1), and bit 15
// for the special group.
bool REN_fn_bLightInGroupMask(const LGT_st_Light* pLight, u32 ulMask);
