#pragma once
// D3DX as the engine calls it: the HLSL compiler with its include handler and
// buffers, surface loading between formats, the plane transform and half
// floats.
//
// The compiler is glslang's HLSL front end in its DX9-compatible mode. A
// compiled shader's "microcode" is the SPIR-V module it makes, followed by
// the end word D3DSHADER_END (d3d9.h), which is what the device's
// CreateVertexShader and CreatePixelShader take.
//
// Compile errors come back as text, one line per error, in the form
// "file(line): error X<number>: message". The numbers:
//   X1507  a source file or an include cannot be opened (the include
//          handler failed, or there is none);
//   X3000  every other error glslang reports (syntax, types, unknown names,
//          a missing entry point, an unknown profile).
// Text compiled from memory is named "memory" in these lines; included
// texts by the name they were included with.
//
// Before glslang sees a text (and every text it includes), the few DX9
// constructs that glslang refuses or reads otherwise are rewritten; the one
// list of them, each with its reason, is d3dx9_rewrite.cpp.
#include "platform/d3d9/d3d9.h"

// ---- buffers ----
class ID3DXBuffer : public IUnknown {
public:
    virtual void* GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;

protected:
    ~ID3DXBuffer() = default;
};

// A buffer of NumBytes zeroed bytes (at least one byte is kept, so the
// pointer is never null), with one reference.
HRESULT D3DXCreateBuffer(DWORD NumBytes, ID3DXBuffer** ppBuffer);

// ---- the shader compiler ----
// One define: name and definition; an array of them ends with {null, null}.
struct D3DXMACRO {
    const char* Name;
    const char* Definition;  // null: defined empty
};

enum D3DXINCLUDE_TYPE : u32 { D3DXINC_LOCAL = 0, D3DXINC_SYSTEM = 1 };

// The caller's include handler. Open is asked for every #include: LOCAL for
// "name", SYSTEM for <name>; pParentData is the text that holds the #include
// (the compiled text itself, or what an earlier Open gave). What Open gives
// is handed back to Close once the compiler is done with it.
class ID3DXInclude {
public:
    virtual HRESULT Open(D3DXINCLUDE_TYPE IncludeType, const char* pFileName, const void* pParentData,
                         const void** ppData, UINT* pBytes) = 0;
    virtual HRESULT Close(const void* pData) = 0;

protected:
    ~ID3DXInclude() = default;
};

// The compiler builds no constant table: the engine sets constants by
// register. Asking for one fails the call (D3DERR_NOTAVAILABLE); pass null.
class ID3DXConstantTable;

constexpr DWORD D3DXSHADER_DEBUG = 0x1;
constexpr DWORD D3DXSHADER_SKIPVALIDATION = 0x2;
constexpr DWORD D3DXSHADER_SKIPOPTIMIZATION = 0x4;
constexpr DWORD D3DXSHADER_PACKMATRIX_ROWMAJOR = 0x8;
constexpr DWORD D3DXSHADER_PACKMATRIX_COLUMNMAJOR = 0x10;
constexpr DWORD D3DXSHADER_PARTIALPRECISION = 0x20;
constexpr DWORD D3DXSHADER_AVOID_FLOW_CONTROL = 0x200;
constexpr DWORD D3DXSHADER_PREFER_FLOW_CONTROL = 0x400;

// Compiles HLSL text for a profile: "vs_1_1", "vs_2_0", "vs_2_a", "vs_3_0"
// (vertex) or "ps_1_1" to "ps_1_4", "ps_2_0", "ps_2_a", "ps_2_b", "ps_3_0"
// (pixel). Column-major packing (D3DXSHADER_PACKMATRIX_COLUMNMAJOR) is what
// matrices get without a flag; the other flags change nothing here.
// D3D_OK with the microcode in *ppShader (and no error text: glslang's
// warnings are not passed on); E_FAIL with the error text, ended by a zero,
// in *ppErrorMsgs (when asked for) and no code; D3DERR_INVALIDCALL for
// missing arguments or a define that is no name, or whose value spans lines.
// pInclude may be null: includes then fail with X1507. Compiles take turns.
HRESULT D3DXCompileShader(const char* pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, ID3DXInclude* pInclude,
                          const char* pFunctionName, const char* pProfile, DWORD Flags, ID3DXBuffer** ppShader,
                          ID3DXBuffer** ppErrorMsgs, ID3DXConstantTable** ppConstantTable);
// The same with the text of a file: opened through the include handler when
// one is given (as a local include of that name, no parent), else read from
// disk (backslashes in the name separate folders); a file that cannot be
// read fails with X1507.
HRESULT D3DXCompileShaderFromFileA(const char* pSrcFile, const D3DXMACRO* pDefines, ID3DXInclude* pInclude,
                                   const char* pFunctionName, const char* pProfile, DWORD Flags,
                                   ID3DXBuffer** ppShader, ID3DXBuffer** ppErrorMsgs,
                                   ID3DXConstantTable** ppConstantTable);

// Assembles a pixel-shader program of the subset the renderer's stored
// programs use (ps_1_1 and ps_3_0; the list and its translation are in
// d3dx9_assemble.cpp): the program is translated to HLSL and compiled as
// D3DXCompileShader does, so the microcode is the same kind. D3D_OK with the
// microcode; E_FAIL with "memory(line): error X<number>: message" lines in
// *ppErrorMsgs (when asked for) and no code for anything outside the subset:
//   X2000  an instruction the assembler does not know;
//   X2001  an operand, register or number it does not accept;
//   X2002  no version line first.
// D3DERR_INVALIDCALL without text or out pointer. Defines and the include
// handler are not used (the stored programs need no preprocessor).
HRESULT D3DXAssembleShader(const char* pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, ID3DXInclude* pInclude,
                           DWORD Flags, ID3DXBuffer** ppShader, ID3DXBuffer** ppErrorMsgs);
// Stand-in control for tests: while set, every assembly fails (E_FAIL, an
// X2000 message, no code), as a driver that refuses a program would.
void D3DX9_fn_vRefuseAssembly(bool bRefuse);

// ---- surface loading ----
struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

constexpr DWORD D3DX_DEFAULT = 0xFFFFFFFF;
constexpr DWORD D3DX_FILTER_NONE = 1;
constexpr DWORD D3DX_FILTER_POINT = 2;
constexpr DWORD D3DX_FILTER_LINEAR = 3;
constexpr DWORD D3DX_FILTER_TRIANGLE = 4;
constexpr DWORD D3DX_FILTER_BOX = 5;

// Copies a rectangle of one surface into a rectangle of another (null: the
// whole surface), converting the format and scaling with the filter: POINT
// (and NONE) takes the source pixel under each destination pixel's centre,
// BOX (and D3DX_DEFAULT) averages the source pixels each destination pixel
// covers. Formats: the uncompressed colour, luminance, alpha, signed and
// floating-point formats of the engine's texture table, and DXT1 to DXT5
// (decoded, and encoded by a simple block-fit encoder). A non-zero colour
// key turns source pixels of exactly that A8R8G8B8 colour into transparent
// black. Both surfaces must be lockable. D3DERR_INVALIDCALL for formats it
// cannot convert (depth formats, YUY2, signed to unsigned), other filters and
// rectangles outside their surface. Blocks of a compressed destination that
// the rectangle only partly covers keep their other pixels (re-encoded).
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* pDestSurface, const PALETTEENTRY* pDestPalette,
                                   const RECT* pDestRect, IDirect3DSurface9* pSrcSurface,
                                   const PALETTEENTRY* pSrcPalette, const RECT* pSrcRect, DWORD Filter,
                                   D3DCOLOR ColorKey);

// ---- maths ----
struct D3DXMATRIX {
    float m[4][4];
};

struct D3DXPLANE {
    float a, b, c, d;
};

struct D3DXFLOAT16 {
    WORD value;
};

// The plane as a row vector times the matrix; to move a plane by a
// transform, pass the transposed inverse of the transform. Returns pOut.
D3DXPLANE* D3DXPlaneTransform(D3DXPLANE* pOut, const D3DXPLANE* pP, const D3DXMATRIX* pM);
// Left-handed perspective projection for row vectors: fovy is the full
// vertical angle in radians, with yScale = cot(fovy / 2) and xScale = yScale /
// aspect; depth maps zn to 0 and zf to 1 (row 2 column 3 is 1). Returns pOut.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* pOut, float fovy, float Aspect, float zn, float zf);

// IEEE half floats, rounded to the nearest (ties to even); values beyond the
// half range become infinities. Return pOut.
D3DXFLOAT16* D3DXFloat32To16Array(D3DXFLOAT16* pOut, const float* pIn, UINT n);
float* D3DXFloat16To32Array(float* pOut, const D3DXFLOAT16* pIn, UINT n);
