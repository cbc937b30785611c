#pragma once
// The texture object: a small reference-counted record around a Direct3D
// texture (16-byte aligned).
#include "platform/d3d9/d3d9.h"
#include "trov/core/trov_types.h"

struct TEX_st_Texture {
    u16 m_uwRefCount;
    u8 m_ucFlags;          // 0x2 not registered with the loader, 0x10 render-target texture, ...
    u8 m_ucCreationFlags;  // 0x1 dynamic, 0x2 render target, 0x4 automatic mipmaps, 0x8 depth-stencil
    IDirect3DBaseTexture9* m_pTexture;  // 2D or cube; null when creation failed
    u32 m_ulMemorySize;
    u16 m_uwWidth;
    u16 m_uwHeight;
    u8 m_ucDataFlags;
    u8 m_ucLevelCount;
    u8 m_ucFormat;  // engine format code of level 0
    u8 m_ucPad;
    u16 m_uwFlags2;  // 0x400 cube texture
};
