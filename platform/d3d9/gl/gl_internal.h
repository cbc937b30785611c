#pragma once
// Inside the GL back end: formats, the shader translation and what the
// translation learns of a shader.
#include "platform/base/plt_log.h"
#include "platform/d3d9/gl/gl_backend.h"

#include <epoxy/gl.h>

#include <string>
#include <vector>

namespace D3D9::GL {

// Uniform-block bindings: the two register files, and the back end's own
// values for each stage (the half-pixel offset, clip planes, alpha test).
constexpr GLuint kVertexRegisters = 0;
constexpr GLuint kPixelRegisters = 1;
constexpr GLuint kVertexFixup = 2;
constexpr GLuint kPixelFixup = 3;
// Direct3D lets two constants share registers; a GL block cannot hold
// overlapping members, so each such constant reads the same register file
// through a block of its own, bound from these on.
constexpr GLuint kVertexAliases = 4;
constexpr GLuint kPixelAliases = 10;
constexpr u32 kMaxAliasBlocks = 6;
// Texture units are the device's sampler slots: pixel samplers 0-15, the
// displacement map 16, vertex samplers 17-20.
constexpr u32 kVertexSamplerUnit = 17;

// A D3D format as GL stores and transfers it.
struct Format {
    GLenum m_eInternal = 0;
    GLenum m_eFormat = 0;  // transfer format (0 for compressed)
    GLenum m_eType = 0;
    GLint m_alSwizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    bool m_bCompressed = false;
    bool m_bDepth = false;
    bool m_bStencil = false;
    // The same texels stored as sRGB, for formats Direct3D can read and
    // write as sRGB (0: none). Such textures are read as stored unless the
    // sampler asks for sRGB, and written as they come unless the device does.
    GLenum m_eSrgbInternal = 0;
};
// False for a format the back end cannot store.
bool FindFormat(D3DFORMAT eFormat, Format* pstFormat);

// Usage and index of a vertex input, from the HLSL semantic glslang keeps.
struct VertexInput {
    u32 m_ulLocation;
    u8 m_ucUsage;
    u8 m_ucIndex;
};
// A pixel shader input: where the vertex stage must write it, and its width.
struct PixelInput {
    u32 m_ulLocation;
    u32 m_ulComponents;
    u8 m_ucUsage;
    u8 m_ucIndex;
};
// An integer or boolean constant inside the register block.
struct IntegerConstant {
    u32 m_ulOffset;      // bytes into the block
    u32 m_ulRegister;    // first i or b register
    u32 m_ulElements;    // array length (1 for no array)
    u32 m_ulComponents;  // per element
    u32 m_ulStride;      // bytes between elements
    bool m_bBool;
};

struct ShaderInfo {
    bool m_bPixel = false;  // the stage the text was made for, kept; nothing reads it
    std::string m_sGlsl;
    GLuint m_ulShader = 0;
    u32 m_ulBlockSize = 0;  // bytes of the register block, 0 without one
    u32 m_ulAliasBlocks = 0;  // blocks over the same registers (kVertexAliases, kPixelAliases)
    std::vector<IntegerConstant> m_astIntegers;
    std::vector<VertexInput> m_astInputs;       // vertex shaders
    std::vector<PixelInput> m_astPixelInputs;   // pixel shaders
    u32 m_ulOutputs = 0;     // vertex shaders: bit per varying location written
    // Pixel shaders: bit per location of a TEXCOORD input, which a point
    // sprite can fill with its own coordinate (the fix-up block's mask).
    u32 m_ulTexcoords = 0;
    u32 m_ulSamplers = 0;                       // bit per unit
    bool m_abCube[32] = {};                     // unit reads a cube map
    bool m_abVolume[32] = {};
};

// Translates a shader's microcode (SPIR-V, end word excluded) into GLSL 4.50
// with the back end's fix-ups; false with a reason when GL cannot take it.
bool Translate(const u32* pulWords, u32 ulWords, bool bPixel, ShaderInfo* pstInfo, std::string* psReason);
// The vertex stage for pre-transformed vertices (no vertex shader): reads
// POSITIONT and feeds each input of the pixel shader from its semantic.
std::string PretransformedVertexShader(const ShaderInfo& stPixel);
// The vertex shader's GLSL with the varyings of ulMissing (bit per location)
// added and written as 0, for a pixel shader that reads what the vertex shader
// does not write (GL links no such pair; Direct3D reads 0, or a point
// sprite's coordinate).
std::string VertexWithVaryings(const ShaderInfo& stVertex, const ShaderInfo& stPixel, u32 ulMissing);
// Attribute location of a usage in the pre-transformed vertex stage, -1 when
// it reads none.
s32 PretransformedLocation(u8 ucUsage, u8 ucIndex);

// Declaration usages the translation names.
constexpr u8 kUsagePosition = 0, kUsageBlendWeight = 1, kUsageBlendIndices = 2, kUsageNormal = 3, kUsagePSize = 4,
             kUsageTexcoord = 5, kUsageTangent = 6, kUsageBinormal = 7, kUsagePositionT = 9, kUsageColour = 10,
             kUsageFog = 11, kUsageDepth = 12;
// Pixel inputs of no declaration usage.
constexpr u8 kUsageVPos = 200, kUsageVFace = 201;

}  // namespace D3D9::GL
