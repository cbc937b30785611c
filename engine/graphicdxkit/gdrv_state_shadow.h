#pragma once
// What the driver last gave the device while a list of objects draws: the
// shader-constant registers, the two shaders, the vertex declaration, the
// render states and the sampler states of the sixteen pixel samplers.
// Thousands of draws of a list set the same values again and again; a value
// the device already holds is not sent a second time.
//
// The record is kept only between GDRV_fn_vBeginStateShadow and its
// GDRV_fn_vEndStateShadow. Outside, every write goes to the device and none
// is remembered, so code (or a test) that writes the device directly between
// lists never meets a stale record; inside, every write of these states must
// go through the driver's setters.
#include "platform/d3d9/d3d9.h"
#include "trov/core/trov_types.h"

constexpr u32 GDRV_C_ulVertexFloatRegisters = 256;
constexpr u32 GDRV_C_ulPixelFloatRegisters = 224;
constexpr u32 GDRV_C_ulIntRegisters = 16;   // four ints each
constexpr u32 GDRV_C_ulBoolRegisters = 16;
// Render states 0..209 are the device's; samplers 0..15 by state type 1..13.
constexpr u32 GDRV_C_ulShadowRenderStates = 210;
constexpr u32 GDRV_C_ulShadowSamplers = 16;
constexpr u32 GDRV_C_ulShadowSamplerStates = 14;

struct GDRV_st_StateShadow {
    s32 m_lDepth;  // nested begins; 0: nothing is remembered
    f32 m_afVertexFloats[GDRV_C_ulVertexFloatRegisters * 4];
    f32 m_afPixelFloats[GDRV_C_ulPixelFloatRegisters * 4];
    s32 m_alVertexInts[GDRV_C_ulIntRegisters * 4];
    BOOL m_alVertexBools[GDRV_C_ulBoolRegisters];
    BOOL m_alPixelBools[GDRV_C_ulBoolRegisters];
    // Bit r: register r holds the value above.
    u64 m_aullVertexFloatsKnown[GDRV_C_ulVertexFloatRegisters / 64];
    u64 m_aullPixelFloatsKnown[(GDRV_C_ulPixelFloatRegisters + 63) / 64];
    u64 m_ullVertexIntsKnown;
    u64 m_ullVertexBoolsKnown;
    u64 m_ullPixelBoolsKnown;
    IDirect3DVertexShader9* m_pVertexShader;
    IDirect3DPixelShader9* m_pPixelShader;
    IDirect3DVertexDeclaration9* m_pDeclaration;
    u8 m_bVertexShaderKnown;
    u8 m_bPixelShaderKnown;
    u8 m_bDeclarationKnown;
    u32 m_aulRenderStates[GDRV_C_ulShadowRenderStates];
    u64 m_aullRenderStatesKnown[(GDRV_C_ulShadowRenderStates + 63) / 64];
    u32 m_aaulSamplerStates[GDRV_C_ulShadowSamplers][GDRV_C_ulShadowSamplerStates];
    u16 m_auwSamplerStatesKnown[GDRV_C_ulShadowSamplers];  // bit t: state type t
    // Writes that reached the device while a list draws, of any state above
    // and of the textures bound through GDRV_fn_vSetTexture or
    // GDRV_fn_vBindTexture, and the lists'
    // begins and ends: the same count twice in a list means the device holds
    // what it held.
    u32 m_ulChanges;
};
