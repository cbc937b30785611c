#pragma once
// The HLSL sources the program carries and the include handler that serves
// them to the shader compiler: a file in the HLSL folder wins, else the
// built-in text of the same base name.
#include "platform/d3dx9/d3dx9.h"
#include "trov/core/trov_types.h"

// One built-in source: its base name, its text and the text's length.
struct GDRV_st_HlslSource {
    const char* m_szName;
    const char* m_szText;
    u32 m_ulLength;
};
constexpr u32 GDRV_C_ulHlslSourceCount = 17;
extern const GDRV_st_HlslSource GDRV_C_astHlslSources[GDRV_C_ulHlslSourceCount];

// The HLSL folder, resolved like the game's other data under the working
// folder ("game:"): a leading ".." never climbs above it.
constexpr char GDRV_C_szHlslFolder[] = "game:..\\GraphicDRiVer\\HLSL\\";

// The include handler's Open: E_INVALIDARG for a system include or a missing
// output; the file "<HLSL folder>[VS\]<name>" (VS\ for names starting with
// "..") read whole into a new block (E_FAIL on a short read); else the first
// built-in source whose name begins with the name's base name (after its last
// '/' or '\', up to its first '.'); D3DERR_NOTFOUND when none has a text.
HRESULT GDRV_fn_lOpenHlslInclude(ID3DXInclude* poSelf, D3DXINCLUDE_TYPE eType, const char* szName,
                                 const void* pParent, const void** ppData, UINT* pulBytes);
// Frees what Open read from a file; the built-in texts stay.
void GDRV_fn_vCloseHlslInclude(ID3DXInclude* poSelf, const void* pData);
