// Direct3D formats as GL stores them. Direct3D names channels from the high
// bits down in a little-endian word, so A8R8G8B8 lies in memory as B, G, R,
// A: GL's BGRA order. Channels a format lacks read as Direct3D reads them
// (luminance in red, green and blue; missing colour channels and alpha as 1),
// through the texture's swizzle.
#include "platform/d3d9/gl/gl_internal.h"

namespace D3D9::GL {
namespace {

constexpr GLint R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, ONE = GL_ONE, ZERO = GL_ZERO;

struct Entry {
    D3DFORMAT m_eFormat;
    Format m_st;
};

const Entry kFormats[] = {
    {D3DFMT_A8R8G8B8, {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, {R, G, B, A}}},
    {D3DFMT_X8R8G8B8, {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, {R, G, B, ONE}}},
    {D3DFMT_R5G6B5, {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {R, G, B, ONE}}},
    {D3DFMT_X1R5G5B5, {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, ONE}}},
    {D3DFMT_A1R5G5B5, {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, A}}},
    {D3DFMT_A4R4G4B4, {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {R, G, B, A}}},
    {D3DFMT_A2R10G10B10, {GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, {R, G, B, A}}},
    {D3DFMT_A2B10G10R10, {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, {R, G, B, A}}},
    {D3DFMT_A8, {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {ZERO, ZERO, ZERO, R}}},
    {D3DFMT_L8, {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {R, R, R, ONE}}},
    {D3DFMT_A8L8, {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {R, R, R, G}}},
    {D3DFMT_L16, {GL_R16, GL_RED, GL_UNSIGNED_SHORT, {R, R, R, ONE}}},
    {D3DFMT_V8U8, {GL_RG8_SNORM, GL_RG, GL_BYTE, {R, G, ONE, ONE}}},
    {D3DFMT_G16R16, {GL_RG16, GL_RG, GL_UNSIGNED_SHORT, {R, G, ONE, ONE}}},
    {D3DFMT_A16B16G16R16, {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, {R, G, B, A}}},
    {D3DFMT_R16F, {GL_R16F, GL_RED, GL_HALF_FLOAT, {R, ONE, ONE, ONE}}},
    {D3DFMT_G16R16F, {GL_RG16F, GL_RG, GL_HALF_FLOAT, {R, G, ONE, ONE}}},
    {D3DFMT_A16B16G16R16F, {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, {R, G, B, A}}},
    {D3DFMT_R32F, {GL_R32F, GL_RED, GL_FLOAT, {R, ONE, ONE, ONE}}},
    {D3DFMT_G32R32F, {GL_RG32F, GL_RG, GL_FLOAT, {R, G, ONE, ONE}}},
    {D3DFMT_A32B32G32R32F, {GL_RGBA32F, GL_RGBA, GL_FLOAT, {R, G, B, A}}},
    {D3DFMT_DXT1, {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, {R, G, B, A}, true}},
    // DXT2 and DXT4 hold premultiplied colour: stored and read as DXT3 and DXT5.
    {D3DFMT_DXT2, {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {R, G, B, A}, true}},
    {D3DFMT_DXT3, {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {R, G, B, A}, true}},
    {D3DFMT_DXT4, {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {R, G, B, A}, true}},
    {D3DFMT_DXT5, {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {R, G, B, A}, true}},
    // D24S8 keeps depth in the high 24 bits and stencil in the low 8, as GL's
    // UNSIGNED_INT_24_8 does.
    {D3DFMT_D24S8, {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {R, G, B, A}, false, true, true}},
    {D3DFMT_D24X8, {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, {R, G, B, A}, false, true}},
    {D3DFMT_D16, {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, {R, G, B, A}, false, true}},
    {D3DFMT_D16_LOCKABLE, {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, {R, G, B, A}, false, true}},
    {D3DFMT_D32, {GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, {R, G, B, A}, false, true}},
    {D3DFMT_DF16, {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, {R, G, B, A}, false, true}},
    {D3DFMT_DF24, {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, {R, G, B, A}, false, true}},
};

}  // namespace

bool FindFormat(D3DFORMAT eFormat, Format* pstFormat)
{
    for (const Entry& st : kFormats)
        if (st.m_eFormat == eFormat) {
            *pstFormat = st.m_st;
            switch (eFormat) {
            case D3DFMT_A8R8G8B8:
            case D3DFMT_X8R8G8B8: pstFormat->m_eSrgbInternal = GL_SRGB8_ALPHA8; break;
            case D3DFMT_DXT1: pstFormat->m_eSrgbInternal = GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT; break;
            case D3DFMT_DXT2:
            case D3DFMT_DXT3: pstFormat->m_eSrgbInternal = GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT; break;
            case D3DFMT_DXT4:
            case D3DFMT_DXT5: pstFormat->m_eSrgbInternal = GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT; break;
            default: break;
            }
            return true;
        }
    return false;
}

}  // namespace D3D9::GL
