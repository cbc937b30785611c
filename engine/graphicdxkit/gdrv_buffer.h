#pragma once
// Reference-counted buffer and shader objects: the engine's handles on
// Direct3D vertex and index buffers and on vertex and pixel shaders.
#include "platform/d3d9/d3d9.h"
#include "trov/core/trov_types.h"

// Buffer flags.
constexpr u8 GDRV_C_ucBufferDynamic = 0x1;
constexpr u8 GDRV_C_ucBufferShared = 0x2;

// Creation flags of GDRV_cl_Driver::hCreateVertexBuffer.
constexpr u32 GDRV_C_ulVertexDynamic = 0x1;
constexpr u32 GDRV_C_ulVertexWriteOnly = 0x2;
constexpr u32 GDRV_C_ulVertexPoints = 0x4;
constexpr u32 GDRV_C_ulVertexPatches = 0x8;
constexpr u32 GDRV_C_ulVertexSystemMemory = 0x10;

// 16-byte aligned.
struct GDRV_st_Buffer {
    u16 m_uwRefCount;
    u8 m_ucKind;
    u8 m_ucFlags;
    // An IDirect3DVertexBuffer9 or an IDirect3DIndexBuffer9 (null when creation failed).
    IDirect3DResource9* m_pBuffer;
    u32 m_ulSize;
    u32 m_ulCapacity;
};

// 16-byte aligned.
struct GDRV_st_Shader {
    u16 m_uwRefCount;
    u8 m_aucPad[2];
    // An IDirect3DVertexShader9 or an IDirect3DPixelShader9.
    IUnknown* m_pShader;
    u32 m_ulSize;
};

// A buffer object around a vertex buffer of the driver (taking over its
// reference), with one reference; null when the buffer or the object is missing.
GDRV_st_Buffer* GDRV_fn_pstNewVertexBufferObject(IDirect3DVertexBuffer9* pBuffer, u32 ulSize, u8 ucFlags);
// One reference fewer; at zero the object leaves the loader's table, the
// buffer is untracked and released, and the object freed.
void GDRV_fn_vReleaseBuffer(GDRV_st_Buffer* pstBuffer);
