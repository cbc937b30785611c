#pragma once
// Reference-counted buffer and shader objects: the engine's handles on
// Direct3D vertex and index buffers and on vertex and pixel shaders; buffer
// locks with the engine's flags, and the shader compile operations.
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9.h"
#include "trov/core/trov_types.h"

class GDRV_cl_Driver;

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
// One more holder; false when its count is full, the holder then going
// without it.
bool GDRV_fn_bHoldBuffer(GDRV_st_Buffer* pstBuffer);
// A managed 16-bit index buffer of ulCount indices with one reference (its
// capacity holds the count); null when the device or memory refuses it.
GDRV_st_Buffer* GDRV_fn_pstCreateManagedIndexBuffer16(GDRV_cl_Driver* poDriver, u32 ulCount);

// Lock flags of GDRV_fn_bLockBuffer.
constexpr u32 GDRV_C_ulLockReadOnly = 0x1;
constexpr u32 GDRV_C_ulLockNoOverwrite = 0x2;
constexpr u32 GDRV_C_ulLockDiscard = 0x4;

// Locks ulLength bytes from ulOffset: D3DLOCK_NOSYSLOCK, READONLY for flag
// 0x1, and on a dynamic buffer only DISCARD for 0x4 and NOOVERWRITE for 0x2.
// True when the lock succeeded.
bool GDRV_fn_bLockBuffer(GDRV_st_Buffer* pstBuffer, void** ppData, u32 ulOffset, u32 ulLength, u32 ulFlags);
// Unlocks a vertex or index buffer (nothing without one).
void GDRV_fn_vUnlockBuffer(GDRV_st_Buffer* pstBuffer);

// Shader objects from compiled microcode (reference count 0); null for null
// microcode or when the device refuses it. The size is the microcode's, as
// the shader answers it.
GDRV_st_Shader* GDRV_fn_pstCreateVertexShader(const DWORD* pulMicrocode);
GDRV_st_Shader* GDRV_fn_pstCreatePixelShader(const DWORD* pulMicrocode);
// The same from a compiled buffer, which is released in every case.
GDRV_st_Shader* GDRV_fn_pstCreateVertexShaderFromBuffer(ID3DXBuffer* pCompiled);
GDRV_st_Shader* GDRV_fn_pstCreatePixelShaderFromBuffer(ID3DXBuffer* pCompiled);
// One reference fewer; at zero the device shader is released and the object freed.
void GDRV_fn_vReleaseShader(GDRV_st_Shader* pstShader);
// One more holder; false when its count is full, the holder then going
// without it.
bool GDRV_fn_bHoldShader(GDRV_st_Shader* pstShader);

// Codes of a failed compile (what follows "error X" in the compiler's text).
constexpr s32 GDRV_C_lCompileNoNumber = 0;
constexpr s32 GDRV_C_lCompileX1507 = -97;  // a file or include that cannot be opened (file compile)
constexpr s32 GDRV_C_lCompileX3018 = -98;
constexpr s32 GDRV_C_lCompileX5608 = -99;
constexpr s32 GDRV_C_lCompileOther = -100;

// Compiles HLSL text for the profile of the driver's profile table with the
// engine's include handler and column-major matrices; the microcode or null.
// On failure with error text *plError gets the code (0 when the text names no
// "error X"), and the text goes to *ppErrors when asked for (else released);
// without error text *plError is left as it was.
ID3DXBuffer* GDRV_fn_lCompileShader(const char* szText, u32 ulLength, const D3DXMACRO* pstDefines,
                                    const char* szEntry, u32 ulProfile, s32* plError, ID3DXBuffer** ppErrors);
// The same from a file: *plError is 0 on success, and error text without an
// "error X" number gives -100; the error text is always released.
// The code of a failed compile's error text (bFromFile: the file compile's codes).
s32 GDRV_fn_lCompileErrorCode(const char* szText, u32 ulLength, bool bFromFile);
ID3DXBuffer* GDRV_fn_lCompileShaderFile(const char* szFile, const D3DXMACRO* pstDefines, const char* szEntry,
                                        u32 ulProfile, s32* plError);
// Shaders the two compile calls above have compiled since the program began.
u32 GDRV_fn_ulCompiledShaderCount();
// The shared dynamic buffers: sets of dynamic buffers that every draw of a
// kind writes into (the renderer's glyph and effect-pass ring and its quad
// indices, the effects' trail ring). Their owner registers how to release
// and make its set. A main world's free gives their device memory back
// (GDRV_fn_vReleaseSharedBuffers, from the main thread between frames); the
// next main world's after-load step makes them again
// (GDRV_fn_vMakeSharedBuffers), and until then a draw that asks for one finds
// none and draws nothing.
struct GDRV_st_SharedBufferOwner {
    void* m_pOwner;
    // Releases the owner's set; answers how many buffers it released.
    u32 (*m_pfnRelease)(void* pOwner);
    // Makes the owner's set when it has none.
    void (*m_pfnMake)(void* pOwner);
};
constexpr u32 GDRV_C_ulSharedBufferOwners = 8;
// False when the owner is registered already or the table is full.
bool GDRV_fn_bAddSharedBufferOwner(const GDRV_st_SharedBufferOwner& stOwner);
void GDRV_fn_vRemoveSharedBufferOwner(const void* pOwner);
void GDRV_fn_vReleaseSharedBuffers();
void GDRV_fn_vMakeSharedBuffers();
// How many shared buffers the releases have given back since the program began.
u32 GDRV_fn_ulSharedBuffersReleased();
