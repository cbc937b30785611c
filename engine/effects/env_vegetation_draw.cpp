// The vegetation's draw: each visible built cell, nearest first, picks the
// shadow cascades it receives and hands its centre, fade range and
// disturbers to the shader; each of its layers then draws its mesh level
// as hardware instances, stream 0 the mesh with the band's share of the
// instances and stream 1 the cell's 16-byte instances one at a time.
#include "engine/effects/env_vegetation.h"

#include "engine/effects/env_environment.h"
#include "engine/effects/env_terrain_sector.h"
#include "engine/effects/lgt_light.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_geometry_settings.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/gdrv_vertex_formats.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_draw_setup.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/shaders/shd_grass_registers.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_world.h"

#include <algorithm>
#include "trov/core/trov_float_cast.h"

namespace {

// Key word 3: the detail-grass shader, with its disturber loop.
constexpr u32 kKey3DetailGrass = 0x400;
constexpr u32 kKey3Disturbers = 0x80000;
// Key word 2: compressed positions.
constexpr u32 kKey2Compressed = 0x200;
// The renderer's shadow-matrix registers (three a cascade).
constexpr u32 kShadowMatrixRegister = 15;

// The mesh layouts with the instance stream added, made on first use for
// each layout of the driver's array.
struct InstanceDeclaration {
    // Used as the lookup key, compared by pointer. A null source marks a free slot.
    IDirect3DVertexDeclaration9* m_pSource;
    IDirect3DVertexDeclaration9* m_pMade;
};
// A layout that finds no free slot gets no declaration, and DrawLayer then skips the layers whose
// mesh uses it.
constexpr u32 kDeclarationRoom = 8;
InstanceDeclaration s_astDeclarations[kDeclarationRoom];

// Returns the cached instanced form of a mesh layout, or builds and stores it on first use. Null
// for a missing device or layout, a failed Direct3D call or a full cache; DrawLayer takes null as
// nothing to draw.
IDirect3DVertexDeclaration9* Declaration(u32 ulFormat)
{
    GDRV_cl_Driver* d = GDRV_g_poDriver;
    if (!d || !d->m_pDevice || !d->m_ppDeclarations || ulFormat >= d->m_uwDeclarationCount)
        return nullptr;
    IDirect3DVertexDeclaration9* pSource = d->m_ppDeclarations[ulFormat];
    if (!pSource)
        return nullptr;
    for (const InstanceDeclaration& st : s_astDeclarations)
        if (st.m_pSource == pSource)
            return st.m_pMade;
    D3DVERTEXELEMENT9 ast[MAXD3DDECLLENGTH] = {};
    UINT n = 0;
    // The first call only asks for the element count, which includes the end marker. Three more
    // elements must still fit the array: with n = 5 the new ones land at 4, 5 and 6 and the marker
    // at 7, n + 3 = 8 entries in all.
    if (FAILED(pSource->GetDeclaration(nullptr, &n)) || n == 0 || n + 3 > MAXD3DDECLLENGTH ||
        FAILED(pSource->GetDeclaration(ast, &n)))
        return nullptr;
    // The end marker gives way to the instance's three inputs.
    u32 e = n - 1;
    // Stream 1 is read as four shorts at byte 0 and two groups of four bytes at 8 and 12, 16 bytes
    // in all. These offsets must stay in step with the layout of ENV_st_GrassInstance.
    ast[e++] = {1, 0, D3DDECLTYPE_SHORT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 3};
    ast[e++] = {1, 8, D3DDECLTYPE_UBYTE4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 4};
    ast[e++] = {1, 12, D3DDECLTYPE_UBYTE4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 5};
    ast[e] = D3DDECL_END();
    IDirect3DVertexDeclaration9* pMade = nullptr;
    if (FAILED(d->m_pDevice->CreateVertexDeclaration(ast, &pMade)) || !pMade)
        return nullptr;
    for (InstanceDeclaration& st : s_astDeclarations)
        if (!st.m_pSource) {
            st = {pSource, pMade};
            return pMade;
        }
    // With no slot to own it, the new declaration is released here, or each later call would leak
    // another.
    pMade->Release();
    return nullptr;
}

void Constant(u32 ulRegister, f32 x, f32 y, f32 z, f32 w)
{
    const f32 af[4] = {x, y, z, w};
    GDRV_fn_vSetVertexShaderConstants(ulRegister, af, 1);
}

// The view depth of a point: along the view direction, the second axis of
// this engine's view space.
f32 ViewDepth(const REN_st_RendererState* p, f32 x, f32 y, f32 z)
{
    // Points are row vectors here, so the result is the dot product with column 1 plus the
    // translation kept in row 3.
    const MTH_st_Matrix& m = p->m_mView;
    return x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1];
}

// The cascades of one cell to the shader: their rows and the blend.
void SetShadow(const REN_st_RendererState* p, const ENV_st_VegetationShadow& st, u32 ulShadowMode)
{
    // The flag is sent even when no cascade was chosen, since the shader would otherwise keep the
    // previous cell's answer. The matrix registers may then stay stale.
    const BOOL bReceives = st.m_ucCount > 0;
    GDRV_fn_vSetVertexShaderBools(SHD_C_ulGrassReceivesShadow, &bReceives, 1);
    if (!bReceives)
        return;
    // Mode 2 sends one set of rows, the one m_ucLevel names, even where the count is 2. The other
    // modes send one set for each listed cascade.
    const u32 ulCascades = ulShadowMode == 2 ? 1 : st.m_ucCount;
    for (u32 i = 0; i < ulCascades; ++i) {
        // Each cascade takes three rows, both in the source array and in the registers. Cascades 1
        // and 2 are read from rows 3 and 6 and go to registers 15 to 17 and 18 to 20.
        const u32 c = ulShadowMode == 2 ? st.m_ucLevel : st.m_aucCascades[i];
        GDRV_fn_vSetVertexShaderConstants(kShadowMatrixRegister + 3 * i, p->m_amShadowCascadeRows[3 * c], 3);
    }
    // The shader gets the reciprocal of the last cascade's far distance; zero takes its place when
    // the distance is not positive, so nothing is divided by zero.
    const f32 fFar = LGT_afCascadeFar[3];
    Constant(SHD_C_ulGrassSpare, st.m_bBlend ? 1.0f : 0.0f, st.m_fBlendStart, st.m_fBlendWidth,
             fFar > 0.0f ? 1.0f / fFar : 0.0f);
}

// Draws one layer of one cell in a single instanced pass per submesh. Everything that can fail is
// checked before the streams are touched, so an early return leaves no instancing state behind.
// SetShadow must have run for the cell first.
void DrawLayer(IDirect3DDevice9* pDevice, REN_st_RendererState* p, const ENV_st_Vegetation* pst,
               const ENV_st_VegetationCell* c, u32 l)
{
    const ENV_st_VegetationLayer& L = pst->m_astLayers[l];
    const u32 n = ENV_fn_ulDrawnInstances(pst, c, l);
    GDRV_st_Buffer* pstInstances = c->m_apstBuffers[l];
    if (n == 0 || !pstInstances || L.m_ucLodCount == 0)
        return;
    // The level count was tested above because an empty list would still give index 0 here.
    const ENV_st_VegetationLod& lod = L.m_astLods[ENV_fn_ulVegetationMeshLod(&L, c->m_fDistance)];
    const GDRV_st_Mesh* m = lod.m_pstMesh;
    IDirect3DVertexDeclaration9* pDeclaration = m ? Declaration(m->m_ucVertexFormat) : nullptr;
    if (!m || !m->m_pstVertexBuffer || !m->m_pstIndexBuffer || !pDeclaration)
        return;
    // This one flag picks the shader variant, the loop count and the upload of disturbers below,
    // so the three always agree.
    const bool bDisturbed = L.m_bDisturbable && ENV_g_bGrassCollision && c->m_ucDisturbers;
    REN_st_DrawContext stKey{};
    stKey.m_aulSeed[2] = lod.m_bCompressed ? kKey2Compressed : 0;
    stKey.m_aulSeed[3] = kKey3DetailGrass | (bDisturbed ? kKey3Disturbers : 0);
    if (!REN_fn_bSetupEffectMaterial(p, lod.m_pstMaterial, &stKey))
        return;
    // The mesh itself gets an identity transform; the cell's place reaches the shader through the
    // grass position constant instead.
    MTH_fn_vSetIdentity(&p->m_mScratch);
    REN_fn_vSetMatrixTransform(p, &p->m_mScratch);
    if (lod.m_bCompressed)
        GDRV_fn_vSetMeshDecompressConstants(m);

    const f32 h = pst->m_stPattern.m_fHalfCell;
    const MTH_st_Vector3 stEye = {p->m_mCameraWorld.m[3][0], p->m_mCameraWorld.m[3][1], p->m_mCameraWorld.m[3][2]};
    // Start and end of the fade are scaled alike, so the fade band grows with the distance. A
    // start of 30 and an end of 50 with a combined scale of 2 become 60 and 100.
    const f32 fFade = ENV_g_fGrassFadeDistanceScale * c->m_fScale;
    Constant(SHD_C_ulGrassPosition, c->m_fOriginX + h, c->m_fOriginY + h, c->m_fBaseHeight,
             L.m_bVariants ? 2.0f : 1.0f);
    Constant(SHD_C_ulGrassScaleAndWind, L.m_fScale, L.m_fHeightScale, L.m_fShaderParam, L.m_fSizeJitter);
    Constant(SHD_C_ulGrassCameraAndFade, stEye.x, stEye.y, pst->m_fFadeStart * fFade,
             pst->m_fViewDistance * fFade);
    // One register takes the first four shader parameters; the fifth and sixth travel in the next
    // one, beside the shade and the position jitter.
    GDRV_fn_vSetVertexShaderConstants(SHD_C_ulGrassModelColour1, L.m_afShaderParams, 1);
    Constant(SHD_C_ulGrassModelColour2, L.m_afShaderParams[4], L.m_afShaderParams[5], pst->m_fShade,
             L.m_fPositionJitter);
    Constant(SHD_C_ulGrassWindLight, 1.0f, 1.0f, 1.0f, 1.0f);
    GDRV_fn_vSetVertexShaderConstants(SHD_C_ulGrassWind, &pst->m_aafWind[0][0], SHD_C_ulGrassWindVectors);
    // An integer loop register holds the iteration count, the start index and the step, so the
    // shader's loop runs from 0 in steps of 1.
    const int alCount[4] = {bDisturbed ? c->m_ucDisturbers : 0, 0, 1, 0};
    GDRV_fn_vSetVertexShaderInts(SHD_C_ulGrassDisturberCount, alCount, 1);
    const BOOL bSlope = L.m_bSlopeAlign;
    GDRV_fn_vSetVertexShaderBools(SHD_C_ulGrassFollowSlope, &bSlope, 1);
    for (u32 d = 0; bDisturbed && d < c->m_ucDisturbers; ++d) {
        GDRV_fn_vSetVertexShaderConstants(SHD_C_ulGrassDisturbers + d, c->m_astDisturbers[d].m_afPosition, 1);
        const f32* r = c->m_astDisturbers[d].m_afReach;
        Constant(SHD_C_ulGrassDisturberReach + d, r[0], r[1], 0.0f, 0.0f);
    }

    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    GDRV_fn_vBindVertexDeclaration(pDeclaration);
    poDriver->vSetStreamSource(0, m->m_pstVertexBuffer, 0, m->m_ucStride);
    poDriver->vSetStreamSource(1, pstInstances, 0, sizeof(ENV_st_GrassInstance));
    poDriver->vSetIndices(m->m_pstIndexBuffer);
    // Stream 0 is repeated n times, and stream 1 advances by one element per instance, so exactly
    // the first n instances of the buffer are drawn.
    pDevice->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | n);
    pDevice->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1u);
    for (u32 s = 0; s < m->m_ucSubMeshCount; ++s)
        REN_fn_vDrawIndexedRange(m, &m->m_astSubMeshes[s], nullptr);
    // Stream frequencies are device state and outlast the draw. Left in place they would make
    // later, ordinary draws instanced as well, so both go back to 1 and the instance buffer is
    // unbound.
    pDevice->SetStreamSourceFreq(0, 1);
    pDevice->SetStreamSourceFreq(1, 1);
    poDriver->vSetStreamSource(1, nullptr, 0, 0);
}

}  // namespace

// Scales the cell's full count by the density of its band and rounds to nearest: 100 instances at
// a density of 0.66 give 66. Without bands the full count is used.
u32 ENV_fn_ulDrawnInstances(const ENV_st_Vegetation* pst, const ENV_st_VegetationCell* c, u32 ulLayer)
{
    if (pst->m_ucBandCount == 0)
        return c->m_auwCounts[ulLayer];
    // A cell level beyond the last band uses the last band.
    const u32 b = std::min<u32>(c->m_ulLod, pst->m_ucBandCount - 1u);
    return Trov::FloatToInt<u32>(static_cast<f32>(c->m_auwCounts[ulLayer]) * pst->m_astBands[b].m_fDensity + 0.5f);
}

// Picks the mesh level from the model's own distance table, where the entry at k ends level k - 1
// and entry 0 is never compared. With entries 1 and 2 at 20 and 40, a scaled distance of 10 gives
// level 0, 30 gives 1 and 50 gives 2. Without geometry the answer is 0.
u32 ENV_fn_ulVegetationMeshLod(const ENV_st_VegetationLayer* pstLayer, f32 fCellDistance)
{
    if (pstLayer->m_ucLodCount == 0)
        return 0;
    const u32 ulLast = pstLayer->m_ucLodCount - 1u;
    const GAO_st_Visual* v = pstLayer->m_pstModel ? pstLayer->m_pstModel->m_pstVisual : nullptr;
    const GDRV_st_Geometry* g = v ? v->m_pGeometry : nullptr;
    if (!g)
        return 0;
    const u32 ulEntries = g->m_stLods.m_ulCount;
    const auto* pst = ENG_fn_pArrayData<GDRV_st_LodEntry>(&g->m_stLods);
    const f32 fDistance = fCellDistance * GDRV_g_fEnvMeshLodFactor;
    u32 k = 1;
    while (k < ulEntries && pst[k].m_fDistance < fDistance)
        ++k;
    const u32 ulLod = k < ulEntries ? k - 1 : (ulEntries ? ulEntries - 1 : 0);
    // The model's table may hold more levels than the layer does, so the result is held to the
    // layer's last one.
    return std::min(ulLod, ulLast);
}

// Chooses cascades from the cell's view depth d and the cascade far distances D. The result is
// cleared first, so a cell beyond the last range keeps a count of 0 and receives no shadow.
u8 ENV_fn_ucSelectVegetationShadowLevel(const ENV_st_Vegetation* pst, f32 d, u32 ulShadowMode, const f32* D,
                                        ENV_st_VegetationShadow* pstOut)
{
    ENV_st_VegetationShadow& o = *pstOut;
    o = {};
    if (ulShadowMode == 2) {
        // Mode 2 counts the cell's extent. With D[0] = 10, D[1] = 30 and radii adding up to 2, a
        // depth below 5 gives level 1, below 18 level 0 and below 32 level 2; farther cells get
        // none.
        const f32 e = pst->m_fCellRadius, f = pst->m_fLayerRadius;
        const f32 dNear = d - e - f;
        if (0.7f * D[0] > d + e + f)
            o.m_ucLevel = 1, o.m_ucCount = 1;
        else if (dNear < D[0] + 0.3f * (D[1] - D[0]))
            o.m_ucLevel = 0, o.m_ucCount = 2;
        else if (dNear < D[1])
            o.m_ucLevel = 2, o.m_ucCount = 1;
        return o.m_ucCount;
    }
    auto one = [&o](u8 c) {
        o.m_ucCount = 1;
        o.m_aucCascades[0] = c;
    };
    auto two = [&o](u8 c, f32 fStart, f32 fWidth) {
        o.m_ucCount = 2;
        o.m_aucCascades[0] = c;
        o.m_aucCascades[1] = static_cast<u8>(c + 1);
        o.m_bBlend = 1;
        o.m_fBlendStart = fStart;
        o.m_fBlendWidth = fWidth;
    };
    // Ranges of one cascade alternate with ranges that blend two neighbours. For D = 10, 30, 70,
    // 150, u is 10 and w is 20: cascade 0 below 5, 0 and 1 below 15, 1 below 20, 1 and 2 below 40,
    // 2 below 50, 2 and 3 below 90, 3 below 150. Each blend's start plus width is the end of its
    // range.
    const f32 u = 0.5f * (D[1] - D[0]), w = 0.5f * (D[2] - D[1]);
    if (d < 0.5f * D[0])
        one(0);
    else if (d < 1.5f * D[0])
        two(0, 0.5f * D[0], D[0]);
    else if (d < D[0] + u)
        one(1);
    else if (d < D[1] + u)
        two(1, D[0] + u, D[1] - D[0]);
    else if (d < D[1] + w)
        one(2);
    else if (d < D[2] + w)
        two(2, D[1] + w, D[2] - D[1]);
    else if (d < D[3])
        one(3);
    return o.m_ucCount;
}

void ENV_fn_vDrawVegetation(WOR_st_World* pWorld, REN_st_Viewport*)
{
    const ENV_st_TerrainSector* pstSector = pWorld ? ENV_fn_pstFindTerrainSector(pWorld->m_ucVegetationSet) : nullptr;
    if (pstSector)
        ENV_fn_vDrawVegetationBlock(pstSector->m_pstVegetation);
}

void ENV_fn_vDrawVegetationBlock(const ENV_st_Vegetation* pst)
{
    // Written as a negated comparison so that a NaN scale also draws nothing.
    if (!(ENV_g_fGrassDensityScale > 0.0f))
        return;
    REN_st_RendererState* p = REN_g_pstRendererState;
    IDirect3DDevice9* pDevice = GDRV_g_poDriver ? GDRV_g_poDriver->m_pDevice : nullptr;
    if (!pst || !p || !pDevice)
        return;
    const auto* ppst = ENG_fn_pArrayData<ENV_st_VegetationCell*>(&pst->m_stVisible);
    const f32 h = pst->m_stPattern.m_fHalfCell;
    for (u32 i = 0; i < pst->m_stVisible.m_ulCount; ++i) {
        const ENV_st_VegetationCell* c = ppst[i];
        if (!c->m_bBuilt)
            continue;
        ENV_st_VegetationShadow stShadow;
        // Depth is taken at the cell's centre on its base height, and one choice of cascades
        // serves all the cell's layers.
        const f32 d = ViewDepth(p, c->m_fOriginX + h, c->m_fOriginY + h, c->m_fBaseHeight);
        ENV_fn_ucSelectVegetationShadowLevel(pst, d, p->m_ucShadowMode, LGT_afCascadeFar, &stShadow);
        SetShadow(p, stShadow, p->m_ucShadowMode);
        for (u32 l = 0; l < ENV_C_ulVegetationLayers; ++l)
            DrawLayer(pDevice, p, pst, c, l);
    }
}

// Clearing the slots as well as releasing them lets Declaration build new entries later; a source
// pointer left behind would match a released declaration.
void ENV_fn_vReleaseVegetationDeclarations()
{
    for (InstanceDeclaration& st : s_astDeclarations) {
        if (st.m_pMade)
            st.m_pMade->Release();
        st = {};
    }
}
