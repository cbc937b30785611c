// Texture levels as surfaces: the top surface, mip levels rebuilt with the
// box filter, reduced copies with the point filter, cube faces in the
// engine's Z-up numbering, and the colour-remap texture.
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "tests/common/error_log.h"
#include "tests/engine/graphicdxkit/tex_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks what the engine makes of a texture's levels: surfaces over them, rebuilt and halved
// levels, cube face numbering, and the one-row remap texture. The helpers create a texture, write
// texels that encode their own position, and read them back through a Direct3D lock, so a wrong
// level, row or face shows up as a wrong number. A test calls Create() for the driver before it
// makes any texture. Textures put on the fixture's list are released once each in TearDown, before
// the driver goes, so tests that count references first give each listed texture a count of its
// own.
class TEX_Levels : public TEX_Test {
protected:
    // A new 2D or cube texture object (released after the test).
    TEX_st_Texture* Make(u8 ucFormat, u32 ulWidth, u32 ulHeight, u32 ulLevels, u8 ucCreationFlags = 0)
    {
        // The object and its Direct3D texture are made in two steps, and the result is not checked
        // here. A test that depends on the creation having worked asserts m_pTexture itself.
        TEX_st_Texture* pst = TEX_fn_pstCreateEmptyTexture();
        TEX_fn_vCreateTexture(ucFormat, pst, ulWidth, ulHeight, ulLevels, ucCreationFlags);
        pst->m_ucFlags |= TEX_C_ucFlagNotRegistered;
        m_apstTextures.push_back(pst);
        return pst;
    }
    TEX_st_Texture* MakeCube(u32 ulEdge, u32 ulLevels, u8 ucCreationFlags = 0)
    {
        TEX_st_Texture* pst = TEX_fn_pstCreateEmptyTexture();
        TEX_fn_vCreateCubeTexture(TEX_C_ucFormatA8R8G8B8, pst, ulEdge, ulLevels, ucCreationFlags);
        pst->m_ucFlags |= TEX_C_ucFlagNotRegistered;
        m_apstTextures.push_back(pst);
        return pst;
    }
    // Writes a 32-bit level texel by texel: fn(x, y).
    template <class Fn>
    static void Fill32(TEX_st_Texture* pst, u32 ulLevel, Fn fn)
    {
        // The texture must be a 2D one with 4 bytes per texel. A failed ASSERT leaves only this
        // helper, not the calling test, which then runs on with an unwritten level.
        auto* p = static_cast<IDirect3DTexture9*>(pst->m_pTexture);
        D3DSURFACE_DESC stDesc;
        D3DLOCKED_RECT stRect;
        ASSERT_TRUE(SUCCEEDED(p->GetLevelDesc(ulLevel, &stDesc)));
        ASSERT_TRUE(SUCCEEDED(p->LockRect(ulLevel, &stRect, nullptr, 0)));
        for (u32 y = 0; y < stDesc.Height; ++y)
            for (u32 x = 0; x < stDesc.Width; ++x) {
                const u32 ul = fn(x, y);
                // Rows are stepped by the locked pitch, which may be larger than 4 x width.
                std::memcpy(static_cast<u8*>(stRect.pBits) + y * stRect.Pitch + 4 * x, &ul, 4);
            }
        p->UnlockRect(ulLevel);
    }
    // Reads one texel by copying the whole level, so it suits small textures only. The level must
    // be lockable and hold 32-bit texels. lFace is a Direct3D face number, not an engine one, and
    // -1 selects the 2D path.
    static u32 At(const TEX_st_Texture* pst, u32 ulLevel, u32 x, u32 y, s32 lFace = -1)
    {
        u32 ulPitch = 0;
        const std::vector<u8> level = Level(pst, ulLevel, lFace, &ulPitch);
        return Texel32(level, y * ulPitch + 4 * x);
    }
};

TEST_F(TEX_Levels, TopSurfaceWrapsLevelZero)
{
    ASSERT_TRUE(Create());
    TEX_st_Texture* pst = Make(TEX_C_ucFormatA8R8G8B8, 8, 4, 3);
    // Each texel gets its own value: 16 per row plus the column, with the width of 8 staying below
    // 16.
    Fill32(pst, 0, [](u32 x, u32 y) { return 0xFF000000u + 16 * y + x; });
    GDRV_st_Surface* pstSurface = nullptr;
    ASSERT_TRUE(TEX_fn_bGetTopSurface(pst, &pstSurface));
    ASSERT_NE(pstSurface, nullptr);
    EXPECT_EQ(pstSurface->m_uwRefCount, 1);
    // 8 x 4 texels of 4 bytes: 128 bytes.
    EXPECT_EQ(pstSurface->m_ulSize, 8u * 4 * 4);
    EXPECT_EQ(GDRV_fn_uwGetSurfaceWidth(pstSurface), 8);
    EXPECT_EQ(GDRV_fn_uwGetSurfaceHeight(pstSurface), 4);
    D3DLOCKED_RECT stRect;
    ASSERT_TRUE(SUCCEEDED(pstSurface->m_pSurface->LockRect(&stRect, nullptr, D3DLOCK_READONLY)));
    u32 ulTexel = 0;
    std::memcpy(&ulTexel, static_cast<u8*>(stRect.pBits) + 3 * stRect.Pitch + 4 * 5, 4);
    // Row 3, column 5 was filled with 16 x 3 + 5 = 53, which is 0x35. Finding it through the
    // surface shows that the surface is level 0 itself and that the pitch is honoured.
    EXPECT_EQ(ulTexel, 0xFF000035u);
    pstSurface->m_pSurface->UnlockRect();
    // The surface has its own count of 1, so it is given back here, apart from the texture that
    // the fixture releases.
    GDRV_fn_vReleaseSurface(pstSurface);

    // No 2D texture with levels: false and no surface.
    TEX_st_Texture* pstEmpty = TEX_fn_pstCreateEmptyTexture();
    m_apstTextures.push_back(pstEmpty);
    for (TEX_st_Texture* pstNone : {pstEmpty, MakeCube(8, 1)}) {
        // A non-null start value proves that the call itself writes the null on failure.
        pstSurface = reinterpret_cast<GDRV_st_Surface*>(0x10);
        EXPECT_FALSE(TEX_fn_bGetTopSurface(pstNone, &pstSurface));
        EXPECT_EQ(pstSurface, nullptr);
    }
}

TEST_F(TEX_Levels, RegeneratedLevelsAverageTheLevelAbove)
{
    ASSERT_TRUE(Create());
    // Four 2 x 2 quadrants of one colour each: level 1 takes the quadrants,
    // level 2 their mean.
    static constexpr u32 kQuadrants[4] = {0xFF000000u, 0xFF404040u, 0x80808080u, 0x42C0C0C0u};
    // The same rebuild must work for a plain texture and for a dynamic one.
    for (u8 ucCreation : {u8(0), TEX_C_ucCreateDynamic}) {
        TEX_st_Texture* pst = Make(TEX_C_ucFormatA8R8G8B8, 4, 4, 3, ucCreation);
        // The quadrant index is two per lower half plus one per right half: texel (3, 3) gives 1 x
        // 2 + 1 = 3, texel (2, 1) gives 0 x 2 + 1 = 1.
        Fill32(pst, 0, [](u32 x, u32 y) { return kQuadrants[(y / 2) * 2 + x / 2]; });
        ASSERT_TRUE(TEX_fn_bRegenerateMipLevels(pst));
        // Level 0 is the source of the rebuild and must come through unchanged.
        EXPECT_EQ(At(pst, 0, 3, 3), kQuadrants[3]);
        // Level 1 is 2 x 2 and each of its texels averages four equal ones, so the quadrant
        // colours must come back exactly, with no rounding.
        for (u32 q = 0; q < 4; ++q)
            EXPECT_EQ(At(pst, 1, q % 2, q / 2), kQuadrants[q]) << q;
        // Alpha (255 + 255 + 128 + 66) / 4, each colour (0 + 64 + 128 + 192) / 4.
        EXPECT_EQ(At(pst, 2, 0, 0), 0xB0606060u);
    }
    // One level: nothing to rebuild.
    EXPECT_TRUE(TEX_fn_bRegenerateMipLevels(Make(TEX_C_ucFormatA8R8G8B8, 4, 4, 1)));
}

TEST_F(TEX_Levels, RegenerationFailsWithoutLevelsItCanFill)
{
    ASSERT_TRUE(Create());
    TEX_st_Texture* pstEmpty = TEX_fn_pstCreateEmptyTexture();
    m_apstTextures.push_back(pstEmpty);
    EXPECT_FALSE(TEX_fn_bRegenerateMipLevels(pstEmpty));
    EXPECT_FALSE(TEX_fn_bRegenerateMipLevels(MakeCube(8, 2)));
    // A render target's levels live on the card: they cannot be read back here.
    TEX_st_Texture* pstTarget = Make(TEX_C_ucFormatA8R8G8B8, 8, 8, 2, TEX_C_ucCreateRenderTarget);
    // Makes sure the target exists, so that the failure below comes from reading its levels and
    // not from a missing texture as with pstEmpty.
    ASSERT_NE(pstTarget->m_pTexture, nullptr);
    EXPECT_FALSE(TEX_fn_bRegenerateMipLevels(pstTarget));
}

TEST_F(TEX_Levels, ReducedCopyTakesTheSourceLevelsFromOneOnward)
{
    ASSERT_TRUE(Create());
    TEX_st_Texture* pst = Make(TEX_C_ucFormatA8R8G8B8, 8, 8, 4);
    // The level number goes into bits 16 to 23, the row into bits 8 to 15 and the column into the
    // low byte. A texel of the copy therefore tells which source level it was taken from.
    for (u32 l = 0; l < 4; ++l)
        Fill32(pst, l, [l](u32 x, u32 y) { return 0xFF000000u + (l << 16) + (y << 8) + x; });
    // The copy must come out at 4 x 4 with the global halving switch off and on. If the switch
    // also acted on the copy's creation, the size would be halved twice.
    for (const u8 bDegraded : {u8(0), u8(1)}) {
        TEX_g_bDegradedTextures = bDegraded;
        TEX_st_Texture* pstCopy = TEX_fn_pstCreateReducedCopy(pst);
        ASSERT_NE(pstCopy, nullptr);
        m_apstTextures.push_back(pstCopy);
        EXPECT_EQ(TEX_g_bDegradedTextures, bDegraded) << "the switch is put back";
        EXPECT_EQ(pstCopy->m_ucFlags, 0x86);
        // The copy comes back with no reference counted; whoever keeps it adds one.
        EXPECT_EQ(pstCopy->m_uwRefCount, 0);
        EXPECT_EQ(pstCopy->m_ucFormat, TEX_C_ucFormatA8R8G8B8);
        EXPECT_EQ(pstCopy->m_uwWidth, 4);
        EXPECT_EQ(pstCopy->m_uwHeight, 4);
        EXPECT_EQ(pstCopy->m_ucLevelCount, 3);
        // The copy's level 0 is a real top level, so it must not be marked as having its top
        // skipped.
        EXPECT_EQ(pstCopy->m_ucDataFlags & TEX_C_ucDataTopSkipped, 0);
        for (u32 l = 0; l < 3; ++l) {
            // The copy's sides are 4, 2 and 1, matching source levels 1, 2 and 3. Copy level 0 at
            // (2, 1), for example, must read 0xFF010102: level tag 1, row 1, column 2. Scaling
            // down source level 0 instead would leave the tag at 0.
            const u32 ulSide = 4u >> l;
            for (u32 y = 0; y < ulSide; ++y)
                for (u32 x = 0; x < ulSide; ++x)
                    ASSERT_EQ(At(pstCopy, l, x, y), 0xFF000000u + ((l + 1) << 16) + (y << 8) + x) << l;
        }
    }
}

// An id whose texture is reduced hands one copy to every holder of its chain,
// which drop what they held, and lets its own texture go.
TEST_F(TEX_Levels, ReducingAnIdGivesItsHoldersOneReducedCopy)
{
    ASSERT_TRUE(Create());
    TEX_st_TextureIdTable* pstIds = TEX_fn_pstCreateTextureIdTable();
    TEX_st_TextureManager* pstManager = TEX_fn_pstCreateTextureManager();
    ASSERT_NE(pstIds, nullptr);
    ASSERT_NE(pstManager, nullptr);
    TEX_st_Texture* pstFull = Make(TEX_C_ucFormatA8R8G8B8, 8, 8, 4);
    TEX_st_Texture* pstOld = Make(TEX_C_ucFormatA8R8G8B8, 2, 2, 1);
    // Without these, the entry and the holders giving back their references could bring a count to
    // zero while the test still reads the texture. The fixture's release uses them up at the end.
    pstFull->m_uwRefCount = pstOld->m_uwRefCount = 1;  // the test's own references
    const u16 uwId = TEX_fn_uwAllocTextureId();
    TEX_st_TextureIdEntry* pstEntry = TEX_fn_pstGetTextureIdEntry(uwId);
    TEX_fn_vMoveIdToList(uwId, 2);
    // The entry takes a reference, so pstFull goes from 1 to 2, and the manager counts one more id
    // with a texture.
    TEX_fn_vSetIdTexture(pstEntry, pstFull);
    ASSERT_EQ(pstManager->m_ulIdsWithTexture, 1u);
    TEX_st_TextureHolder astHolders[2];
    for (TEX_st_TextureHolder& st : astHolders) {
        TEX_fn_vInitTextureHolder(&st);
        TEX_fn_vReplaceTexture(pstOld, &st.m_pstStreamed);
        TEX_fn_vReplaceTexture(pstOld, &st.m_pstBase);
        TEX_fn_vLinkHolder(pstEntry, &st, 1);
    }
    // The test's own reference plus two holders with two slots each: 1 + 2 x 2 = 5.
    ASSERT_EQ(pstOld->m_uwRefCount, 5);

    TEX_fn_vReduceIdTextures(pstEntry);
    TEX_st_Texture* pstCopy = astHolders[0].m_pstStreamed;
    ASSERT_NE(pstCopy, nullptr);
    EXPECT_NE(pstCopy, pstFull);
    EXPECT_EQ(astHolders[1].m_pstStreamed, pstCopy);
    EXPECT_EQ(pstCopy->m_uwWidth, 4);
    // The copy goes into each holder's streamed slot only; the base slots are emptied. Two holders
    // therefore make two references, with none left over from making the copy.
    EXPECT_EQ(pstCopy->m_uwRefCount, 2) << "one reference for each holder";
    for (const TEX_st_TextureHolder& st : astHolders)
        EXPECT_EQ(st.m_pstBase, nullptr);
    // All four holder references are gone, from the streamed slots that were replaced and the base
    // slots that were cleared.
    EXPECT_EQ(pstOld->m_uwRefCount, 1);
    EXPECT_EQ(pstEntry->m_pstTexture, nullptr);
    EXPECT_EQ(pstFull->m_uwRefCount, 1) << "the entry's reference is given back";
    EXPECT_EQ(pstManager->m_ulIdsWithTexture, 0u);

    // Nothing to reduce: the holders keep their copy.
    TEX_fn_vReduceIdTextures(pstEntry);
    // The entry has no texture after the first reduction, so a second one must leave the chain
    // alone and not clear what the holders show.
    EXPECT_EQ(astHolders[0].m_pstStreamed, pstCopy);

    // The copy was not put on the fixture's list, because its two references belong to the holders
    // and not to the test.
    for (TEX_st_TextureHolder& st : astHolders)
        TEX_fn_vFreeTextureHolder(&st);
    TEX_fn_vFreeTextureManager(pstManager);
    TEX_fn_vFreeTextureIdTable(pstIds);
}

// A holder the reduced copy's full count refuses keeps what it showed, both
// its textures held, and the reduction says how many it left; every holder
// before it shows the copy.
TEST_F(TEX_Levels, AHolderTheReducedCopyRefusesKeepsWhatItShowed)
{
    ASSERT_TRUE(Create());
    TEX_st_TextureIdTable* pstIds = TEX_fn_pstCreateTextureIdTable();
    TEX_st_TextureManager* pstManager = TEX_fn_pstCreateTextureManager();
    ASSERT_NE(pstIds, nullptr);
    ASSERT_NE(pstManager, nullptr);
    TEX_st_Texture* pstFull = Make(TEX_C_ucFormatA8R8G8B8, 8, 8, 4);
    TEX_st_Texture* pstStreamed = Make(TEX_C_ucFormatA8R8G8B8, 2, 2, 1);
    TEX_st_Texture* pstBase = Make(TEX_C_ucFormatA8R8G8B8, 2, 2, 1);
    pstFull->m_uwRefCount = pstStreamed->m_uwRefCount = pstBase->m_uwRefCount = 1;  // the test's own
    const u16 uwId = TEX_fn_uwAllocTextureId();
    TEX_st_TextureIdEntry* pstEntry = TEX_fn_pstGetTextureIdEntry(uwId);
    TEX_fn_vSetIdTexture(pstEntry, pstFull);
    // The copy is made with its maker's count: 65,534 holders fill it, and the
    // one after them (the chain's last) is refused.
    constexpr u32 kHolders = 0xFFFF;
    // Sized once and not grown afterwards: the chain is made of pointers to the elements, which a
    // reallocation would leave dangling.
    std::vector<TEX_st_TextureHolder> holders(kHolders);
    for (TEX_st_TextureHolder& st : holders)
        TEX_fn_vInitTextureHolder(&st);
    // The chain is linked by hand in index order, so the last element is the one reached last. The
    // bound i + 1 < kHolders keeps the link to the next element inside the vector.
    for (u32 i = 0; i + 1 < kHolders; ++i)
        holders[i].m_pstNext = &holders[i + 1];
    pstEntry->m_pstFirstHolder = &holders[0];
    TEX_st_TextureHolder& stLast = holders[kHolders - 1];
    // Only the last holder shows something beforehand, which raises each of these two textures
    // from 1 to 2.
    TEX_fn_vReplaceTexture(pstStreamed, &stLast.m_pstStreamed);
    TEX_fn_vReplaceTexture(pstBase, &stLast.m_pstBase);

    // The capture has to stand before the reduction, whose warning is counted below.
    kova_test::ErrorLog log(Trov::LogWarning);
    TEX_fn_vReduceIdTextures(pstEntry);
    TEX_st_Texture* pstCopy = holders[0].m_pstStreamed;
    ASSERT_NE(pstCopy, nullptr);
    EXPECT_NE(pstCopy, pstFull);
    // Index 65,533 is the last holder that still fitted, directly before the refused one.
    EXPECT_EQ(holders[kHolders - 2].m_pstStreamed, pstCopy);
    // The 16-bit count reached 0xFFFF with the maker's count and 65,534 holders. The maker's count
    // is then dropped, which leaves 0xFFFE.
    EXPECT_EQ(pstCopy->m_uwRefCount, 0xFFFE) << "one count for each holder that took it";
    EXPECT_EQ(stLast.m_pstStreamed, pstStreamed);
    EXPECT_EQ(stLast.m_pstBase, pstBase);
    EXPECT_EQ(pstStreamed->m_uwRefCount, 2) << "what it held stays held";
    EXPECT_EQ(pstBase->m_uwRefCount, 2);
    EXPECT_EQ(log.Count("TEX: id " + std::to_string(uwId) + ": 1 holder(s) keep the texture they showed"), 1u);
    // A refused holder does not stop the entry from letting its full texture go.
    EXPECT_EQ(pstEntry->m_pstTexture, nullptr);
    EXPECT_EQ(pstFull->m_uwRefCount, 1) << "the entry's reference is given back";

    // The entry is cut off from the chain before the table is freed, since the holders live in
    // this test's vector and not in the table.
    pstEntry->m_pstFirstHolder = nullptr;
    // Putting null in each slot gives back the references: 65,534 on the copy, and the last
    // holder's one on each of pstStreamed and pstBase.
    for (TEX_st_TextureHolder& st : holders)
        for (TEX_st_Texture** pp : {&st.m_pstStreamed, &st.m_pstBase})
            TEX_fn_vReplaceTexture(nullptr, pp);
    EXPECT_EQ(pstStreamed->m_uwRefCount, 1);
    TEX_fn_vFreeTextureManager(pstManager);
    TEX_fn_vFreeTextureIdTable(pstIds);
}

TEST_F(TEX_Levels, ReducedCopyEdges)
{
    ASSERT_TRUE(Create());
    // One level: the copy's one level is the source scaled down, point by point.
    TEX_st_Texture* pstOne = Make(TEX_C_ucFormatA8R8G8B8, 8, 2, 1);
    Fill32(pstOne, 0, [](u32 x, u32 y) { return (y << 8) + x; });
    TEX_st_Texture* pstCopy = TEX_fn_pstCreateReducedCopy(pstOne);
    ASSERT_NE(pstCopy, nullptr);
    m_apstTextures.push_back(pstCopy);
    EXPECT_EQ(pstCopy->m_uwWidth, 4);
    EXPECT_EQ(pstCopy->m_uwHeight, 1);
    EXPECT_EQ(pstCopy->m_ucLevelCount, 1);
    // Point sampling takes the source texel under the centre of the target one: (2 + 0.5) x 2 = 5
    // across and (0 + 0.5) x 2 = 1 down. Source texel (5, 1) holds (1 << 8) + 5; an average of
    // neighbours would give another number.
    EXPECT_EQ(At(pstCopy, 0, 2, 0), (1u << 8) + 5);
    // Compressed textures keep their format.
    TEX_st_Texture* pstDxt = Make(TEX_C_ucFormatDXT1, 16, 16, 3);
    pstCopy = TEX_fn_pstCreateReducedCopy(pstDxt);
    ASSERT_NE(pstCopy, nullptr);
    m_apstTextures.push_back(pstCopy);
    EXPECT_EQ(pstCopy->m_ucFormat, TEX_C_ucFormatDXT1);
    EXPECT_EQ(pstCopy->m_uwWidth, 8);
    // Three source levels of 16, 8 and 4 leave two in the copy, 8 and 4.
    EXPECT_EQ(pstCopy->m_ucLevelCount, 2);
    // No copy of a cube, of an object without texture, or of levels that
    // cannot be read; the half-made copy leaves nothing behind.
    TEX_st_Texture* pstEmpty = TEX_fn_pstCreateEmptyTexture();
    m_apstTextures.push_back(pstEmpty);
    TEX_st_Texture* pstTarget = Make(TEX_C_ucFormatA8R8G8B8, 8, 8, 1, TEX_C_ucCreateRenderTarget);
    // Taken after the render target is made, so that an entry of its own would already be in the
    // baseline. The cube in the loop below is made later and must not add one either.
    const u32 ulTracked = GDRV_fn_ulTrackedCount();
    for (TEX_st_Texture* pstNone : {MakeCube(8, 2), pstEmpty, pstTarget})
        EXPECT_EQ(TEX_fn_pstCreateReducedCopy(pstNone), nullptr);
    EXPECT_EQ(GDRV_fn_ulTrackedCount(), ulTracked);
}

TEST_F(TEX_Levels, EngineFacesAreZUp)
{
    // Indexed by engine face. Direct3D orders its faces X, Y, Z, so engine faces 2 and 3 map to
    // its 4 and 5, engine faces 4 and 5 to its 2 and 3, and the X pair stays as it is.
    const s32 kExpected[6] = {D3DCUBEMAP_FACE_POSITIVE_X, D3DCUBEMAP_FACE_NEGATIVE_X, D3DCUBEMAP_FACE_POSITIVE_Z,
                              D3DCUBEMAP_FACE_NEGATIVE_Z, D3DCUBEMAP_FACE_POSITIVE_Y, D3DCUBEMAP_FACE_NEGATIVE_Y};
    for (u32 f = 0; f < 6; ++f)
        EXPECT_EQ(TEX_fn_lCubeFace(f), kExpected[f]) << f;
    // One past the last face gives -1, not a Direct3D face.
    EXPECT_EQ(TEX_fn_lCubeFace(6), -1);
}

TEST_F(TEX_Levels, CubeFacesLockAndWrapByEngineFace)
{
    ASSERT_TRUE(Create());
    TEX_st_Texture* pst = MakeCube(8, 2);
    void* pBits = nullptr;
    s32 lPitch = 0;
    // Engine face 2 is Direct3D's +Z.
    ASSERT_TRUE(TEX_fn_bLockCubeFace(1, pst, &pBits, &lPitch, 2));
    // Level 1 of an 8-texel cube is 4 texels wide, at 4 bytes each.
    EXPECT_EQ(lPitch, 16);
    const u32 ulTexel = 0x11223344u;
    // Row 1, column 1 of the face, so a mistake in the pitch would show as well as one in the
    // face.
    std::memcpy(static_cast<u8*>(pBits) + lPitch + 4, &ulTexel, 4);
    // The lock was taken through the engine but is undone directly on the Direct3D texture, so the
    // engine face has to be translated to name the same face and level.
    static_cast<IDirect3DCubeTexture9*>(pst->m_pTexture)
        ->UnlockRect(static_cast<D3DCUBEMAP_FACES>(TEX_fn_lCubeFace(2)), 1);
    EXPECT_EQ(At(pst, 1, 1, 1, D3DCUBEMAP_FACE_POSITIVE_Z), ulTexel);
    EXPECT_EQ(pst->m_ucFlags & TEX_C_ucFlagLockFailed, 0);

    // Engine face 4 is +Y.
    GDRV_st_Surface* pstSurface = TEX_fn_bGetCubeFaceSurface(pst, 4, 0);
    ASSERT_NE(pstSurface, nullptr);
    EXPECT_EQ(pstSurface->m_uwRefCount, 1);
    EXPECT_EQ(GDRV_fn_uwGetSurfaceWidth(pstSurface), 8);
    D3DLOCKED_RECT stRect;
    ASSERT_TRUE(SUCCEEDED(pstSurface->m_pSurface->LockRect(&stRect, nullptr, 0)));
    std::memcpy(stRect.pBits, &ulTexel, 4);
    pstSurface->m_pSurface->UnlockRect();
    GDRV_fn_vReleaseSurface(pstSurface);
    // The value written through the surface is read back from the texture: the surface is the face
    // itself, not a copy of it.
    EXPECT_EQ(At(pst, 0, 0, 0, D3DCUBEMAP_FACE_POSITIVE_Y), ulTexel);

    EXPECT_EQ(TEX_fn_uwCubeFaceWidth(pst, 5, 0), 8);
    EXPECT_EQ(TEX_fn_uwCubeFaceWidth(pst, 5, 1), 4);
}

TEST_F(TEX_Levels, CubeFaceFailures)
{
    ASSERT_TRUE(Create());
    TEX_st_Texture* pstCube = MakeCube(8, 2);
    TEX_st_Texture* pst2D = Make(TEX_C_ucFormatA8R8G8B8, 8, 8, 2);
    TEX_st_Texture* pstTarget = MakeCube(8, 1, TEX_C_ucCreateRenderTarget);
    ASSERT_NE(pstTarget->m_pTexture, nullptr);
    struct Case {
        const char* m_szWhat;
        TEX_st_Texture* m_pst;
        u32 m_ulLevel;
        u32 m_ulFace;
    };
    // The cube has levels 0 and 1 and faces 0 to 5, so level 2 and face 6 are each the first value
    // out of range.
    for (const Case& c : {Case{"missing level", pstCube, 2, 0}, Case{"face 6", pstCube, 0, 6},
                          Case{"a 2D texture", pst2D, 0, 0}, Case{"a render target", pstTarget, 0, 0}}) {
        // Two cases share pstCube, so the flag is cleared first; otherwise a failure from the case
        // before would satisfy the check below.
        c.m_pst->m_ucFlags &= ~TEX_C_ucFlagLockFailed;
        void* pBits = nullptr;
        s32 lPitch = 0;
        EXPECT_FALSE(TEX_fn_bLockCubeFace(c.m_ulLevel, c.m_pst, &pBits, &lPitch, c.m_ulFace)) << c.m_szWhat;
        EXPECT_NE(c.m_pst->m_ucFlags & TEX_C_ucFlagLockFailed, 0) << c.m_szWhat;
        // For the render target only the lock is expected to fail, so the surface and width checks
        // leave it out.
        if (c.m_pst != pstTarget) {
            EXPECT_EQ(TEX_fn_bGetCubeFaceSurface(c.m_pst, c.m_ulFace, c.m_ulLevel), nullptr) << c.m_szWhat;
            EXPECT_EQ(TEX_fn_uwCubeFaceWidth(c.m_pst, c.m_ulFace, c.m_ulLevel), 0) << c.m_szWhat;
        }
    }
    // A face already locked cannot be locked again.
    void* pBits = nullptr;
    s32 lPitch = 0;
    // All flags are cleared, the not-registered one included, so that the comparison below can
    // demand the lock-failed flag and nothing else.
    pstCube->m_ucFlags = 0;
    ASSERT_TRUE(TEX_fn_bLockCubeFace(0, pstCube, &pBits, &lPitch, 1));
    EXPECT_FALSE(TEX_fn_bLockCubeFace(0, pstCube, &pBits, &lPitch, 1));
    EXPECT_EQ(pstCube->m_ucFlags, TEX_C_ucFlagLockFailed);
    // Engine face 1 is Direct3D's negative X. One unlock is enough, since the second lock was
    // refused.
    static_cast<IDirect3DCubeTexture9*>(pstCube->m_pTexture)->UnlockRect(D3DCUBEMAP_FACE_NEGATIVE_X, 0);
}

TEST_F(TEX_Levels, ColourRemapTextureIsADynamicTrackedRow)
{
    ASSERT_TRUE(Create());
    const u32 ulTracked = GDRV_fn_ulTrackedCount();
    IDirect3DTexture9* pTexture = Driver()->CreateColorRemapTexture();
    ASSERT_NE(pTexture, nullptr);
    EXPECT_EQ(pTexture->GetLevelCount(), 1u);
    D3DSURFACE_DESC stDesc;
    ASSERT_TRUE(SUCCEEDED(pTexture->GetLevelDesc(0, &stDesc)));
    EXPECT_EQ(stDesc.Width, 256u);
    EXPECT_EQ(stDesc.Height, 1u);
    EXPECT_EQ(stDesc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(stDesc.Usage, D3DUSAGE_DYNAMIC);
    EXPECT_EQ(stDesc.Pool, D3DPOOL_DEFAULT);
    ASSERT_EQ(GDRV_fn_ulTrackedCount(), ulTracked + 1);
    // New entries go at the end of the table, so the old count is the index of the new one.
    const GDRV_st_TrackedResource& stEntry = GDRV_fn_pstTrackedEntries()[ulTracked];
    EXPECT_EQ(stEntry.m_pObject, pTexture);
    EXPECT_EQ(stEntry.m_ucKind, GDRV_e_TrackedTexture);
    // The size field packs the width into the high 16 bits and the height into the low 16: 256 and
    // 1.
    EXPECT_EQ(stEntry.m_ulSize, (256u << 16) | 1u);
    EXPECT_EQ(std::string(stEntry.m_szLabel), "GDRV_cl_Driver::CreateColorRemapTexture");
    // The view writes its ramp every frame.
    D3DLOCKED_RECT stRect;
    // Direct3D 9 accepts the discard flag only on dynamic textures, which is why the usage checked
    // above matters.
    ASSERT_TRUE(SUCCEEDED(pTexture->LockRect(0, &stRect, nullptr, D3DLOCK_DISCARD)));
    pTexture->UnlockRect(0);
    // The entry goes before the reference does, so the table does not keep a pointer to a released
    // object.
    GDRV_fn_lUntrackResource(pTexture);
    pTexture->Release();
}

TEST_F(TEX_Levels, ColourRemapTextureIsNullWithoutTheFormat)
{
    // The format has to be gone before Create(), as the driver is made on the machine as it then
    // stands.
    DropFormat(D3DFMT_A8R8G8B8);
    ASSERT_TRUE(Create());
    const u32 ulTracked = GDRV_fn_ulTrackedCount();
    EXPECT_EQ(Driver()->CreateColorRemapTexture(), nullptr);
    // A failed creation must leave no entry behind in the table.
    EXPECT_EQ(GDRV_fn_ulTrackedCount(), ulTracked);
}

}  // namespace
