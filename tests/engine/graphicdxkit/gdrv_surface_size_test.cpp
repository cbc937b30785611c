// Surface sizes: width x height x the bytes per pixel of the platform's
// format table.
#include "engine/graphicdxkit/gdrv_driver.h"

#include <gtest/gtest.h>

namespace {

TEST(GDRV_SurfaceSize, FollowsTheBytesPerPixelOfEachFormat)
{
    struct Case {
        D3DFORMAT m_eFormat;
        u32 m_ulBytes;  // of a 64 x 32 surface
    };
    const Case astCases[] = {
        {D3DFMT_R8G8B8, 6144},        {D3DFMT_DF24, 6144},      {D3DFMT_R5G6B5, 4096},
        {D3DFMT_DF16, 4096},          {D3DFMT_D16, 4096},       {D3DFMT_YUY2, 4096},
        {D3DFMT_L8, 2048},            {D3DFMT_DXT5, 2048},      {D3DFMT_DXT1, 1024},
        {D3DFMT_A16B16G16R16F, 16384}, {D3DFMT_A32B32G32R32F, 32768}, {D3DFMT_X8R8G8B8, 8192},
        {D3DFMT_D24S8, 8192},         {D3DFMT_UNKNOWN, 8192},
    };
    for (const Case& c : astCases) {
        D3DSURFACE_DESC st = {};
        st.Format = c.m_eFormat;
        st.Width = 64;
        st.Height = 32;
        EXPECT_EQ(GDRV_fn_ulSurfaceSize(st), c.m_ulBytes) << c.m_eFormat;
    }
    // A 2 x 2 DXT1 level counts half a byte a pixel, not a whole block.
    D3DSURFACE_DESC st = {};
    st.Format = D3DFMT_DXT1;
    st.Width = st.Height = 2;
    EXPECT_EQ(GDRV_fn_ulSurfaceSize(st), 2u);
}

}  // namespace
