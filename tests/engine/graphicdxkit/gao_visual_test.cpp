// The visual record: its file form, its flags and the parts they bring, the
// copy from a template, and the shared-group links.
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "tests/common/error_log.h"
#include "tests/engine/foundation/load_entry.h"
#include "tools/lib/big_writer.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using KovaTools::ByteWriter;
using KovaTools::Bytes;

// A visual record read from a payload with a reference table of absent keys
// (all 0).
struct Entry : kova_test::LoadEntry {
    // Zero keys stand for absent references, so a test only has to supply as many keys as the
    // record consumes. With too few, the buffer would run over for a reason the test does not
    // mean.
    Entry(Bytes payload, u32 ulKeys) : LoadEntry(std::move(payload), std::vector<u32>(ulKeys, 0)) {}
};

// Gives each test a freshly initialised record in m_pVisual. The record lives in raw aligned
// memory and no constructor runs for it, so every field a test relies on comes from
// GAO_fn_vInitVisual.
class GAO_Visual : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pVisual = static_cast<GAO_st_Visual*>(ENG_fn_pAlignedAlloc16(sizeof(GAO_st_Visual)));
        GAO_fn_vInitVisual(m_pVisual);
    }
    void TearDown() override
    {
        // The parts the record owns go first, while its pointers and flags can still be read; only
        // then does the block itself go.
        GAO_fn_vFreeVisual(m_pVisual);
        ENG_fn_vAlignedFree16(m_pVisual);
    }
    // Header fields: version, flags, value, mask (as stored).
    static ByteWriter Head(u32 ulVersion, u32 ulFlags)
    {
        ByteWriter w;
        // The mask is stored with its upper byte filled on purpose: 0xFF03 has to arrive as
        // 0x0003, which shows that the loader drops those bits. The value 5 differs from the
        // initial 1, so a test can tell whether the header reached the visual.
        w.U32(ulVersion).U32(ulFlags).U16(5).U16(0xFF03);
        return w;
    }
    GAO_st_Visual* m_pVisual = nullptr;
};

TEST_F(GAO_Visual, DefaultsAreThoseOfANewRecord)
{
    EXPECT_EQ(m_pVisual->m_ucBaseAlpha, 255);
    EXPECT_EQ(m_pVisual->m_ucFadeLevel, 255);
    // The faded alpha is the product of base alpha and fade level, here 255 * 255 = 65025, not a
    // value scaled back to a byte.
    EXPECT_EQ(m_pVisual->m_uwFadedAlpha, 65025);
    EXPECT_EQ(m_pVisual->m_uwLightMask, 7);
    EXPECT_EQ(m_pVisual->m_ucSizeByte, 255);
    EXPECT_EQ(m_pVisual->m_ucBlendLod, 255);
    EXPECT_EQ(m_pVisual->m_uwDisplayFlags, GAO_C_uwDisplayInitial);
    EXPECT_EQ(m_pVisual->m_lQueryResult, -1);
    EXPECT_EQ(m_pVisual->m_fLodFade, -1.0f);
    EXPECT_EQ(m_pVisual->m_ulSecondFlags, GAO_C_ulSecondInitial);
    EXPECT_EQ(m_pVisual->m_lDecalOwner, -1);
    EXPECT_EQ(m_pVisual->m_fFactor, 1.0f);
    EXPECT_EQ(m_pVisual->m_fScale, 1.0f);
    EXPECT_EQ(m_pVisual->m_pGeometry, nullptr);
    EXPECT_EQ(m_pVisual->m_pstLights, nullptr);
}

TEST_F(GAO_Visual, VersionZeroSkipsTheFactorWordAndKeepsOne)
{
    // 0x2800 is the factor flag 0x2000 together with 0x800, without which the factor flag is not
    // kept. The float is in the payload although version 0 does not use it: the cursor must still
    // pass it, or whatever follows the record would be read four bytes early.
    Entry e(Head(0, 0x2800).F32(7.5f).Take(), 1);
    EXPECT_FALSE(GAO_fn_bReadVisualFrom(&e.m_oBuffer, m_pVisual, nullptr));  // no geometry key
    EXPECT_FALSE(LOA_fn_bIsOverrun(&e.m_oBuffer));
    EXPECT_EQ(e.m_oBuffer.m_ulCursor, e.m_Payload.size());
    EXPECT_EQ(m_pVisual->m_fFactor, 1.0f);
    EXPECT_EQ(m_pVisual->m_wValue, 5);
    EXPECT_EQ(m_pVisual->m_wTemplateValue, 5);
    EXPECT_EQ(m_pVisual->m_uwLightMask, 0x0003);
    // The flags as loaded are also kept as the template flags, which the reset later goes back to.
    EXPECT_EQ(m_pVisual->m_ulTemplateFlags, 0x2800u);
}

TEST_F(GAO_Visual, VersionOneReadsTheFactorWithFlag2000)
{
    // The same bytes as for version 0 except for the version, so the different factor can only
    // come from the version check. The result is ignored because the absent geometry key makes it
    // false anyway.
    Entry e(Head(1, 0x2800).F32(7.5f).Take(), 1);
    GAO_fn_bReadVisualFrom(&e.m_oBuffer, m_pVisual, nullptr);
    EXPECT_EQ(m_pVisual->m_fFactor, 7.5f);
}

TEST_F(GAO_Visual, OldShadingBytesAreMendedAndOldFlagsUpgraded)
{
    struct Case {
        u32 ulVersion;
        u8 ucShading;
        // Version 4 loses bit 0x80 and gains 0x04, so 0x90 becomes 0x14 and 0x00 becomes 0x04.
        // Version 5 keeps 0x80, so 0x90 becomes 0x94, and a byte of 0x02 passes through unchanged.
        u8 ucExpected;
    } const cases[] = {{4, 0x90, 0x14}, {4, 0x00, 0x04}, {5, 0x90, 0x94}, {5, 0x02, 0x02}};
    for (const Case& c : cases) {
        // All cases share the fixture's record, so each one has to start from the defaults;
        // otherwise flags upgraded by the case before could make this one pass.
        GAO_fn_vFreeVisual(m_pVisual);
        GAO_fn_vInitVisual(m_pVisual);
        // After the header come the second flags, the scale and the shading byte, in that order.
        // These records take two keys, where those of versions 0 and 1 above are given one.
        Entry e(Head(c.ulVersion, 0x400000).U32(0x800).F32(2.0f).U8(c.ucShading).Take(), 2);
        GAO_fn_bReadVisualFrom(&e.m_oBuffer, m_pVisual, nullptr);
        EXPECT_EQ(m_pVisual->m_ucShadingByte, c.ucExpected) << c.ulVersion << " " << int(c.ucShading);
        EXPECT_EQ(m_pVisual->m_fScale, 2.0f);
        // Below 6 flag 0x400000 goes, below 7 0x800 brings 0x2000, below 8 0x40000 comes.
        EXPECT_FALSE(m_pVisual->m_ulFlags & GAO_C_ulVisual400000);
        EXPECT_EQ(m_pVisual->m_ulSecondFlags, GAO_C_ulSecondNoOcclusionTexture | GAO_C_ulSecondForceOcclusion);
        EXPECT_TRUE(m_pVisual->m_ulFlags & GAO_C_ulVisualOldFile);
        EXPECT_EQ(e.m_oBuffer.m_ulCursor, e.m_Payload.size());
    }
}

TEST_F(GAO_Visual, VersionEightKeepsItsFlags)
{
    // The payload has the layout of the older cases, with only the version raised to 8. None of
    // the three upgrades may apply: 0x400000 stays, the old-file flag is not added and 0x800 does
    // not bring 0x2000.
    Entry e(Head(8, 0x400000).U32(0x800).F32(1.0f).U8(0x02).Take(), 2);
    GAO_fn_bReadVisualFrom(&e.m_oBuffer, m_pVisual, nullptr);
    EXPECT_TRUE(m_pVisual->m_ulFlags & GAO_C_ulVisual400000);
    EXPECT_FALSE(m_pVisual->m_ulFlags & GAO_C_ulVisualOldFile);
    EXPECT_EQ(m_pVisual->m_ulSecondFlags, GAO_C_ulSecondNoOcclusionTexture);
}

// A newer record may have moved any field, and its length is unknown: it is
// refused and logged, and the buffer is left overrun for its reader.
TEST_F(GAO_Visual, ANewerVersionIsRefusedAndLogged)
{
    Entry e(Head(GAO_C_ulNewestVisualVersion + 1, 0x400000).U32(0x800).F32(1.0f).U8(0x02).Take(), 2);
    kova_test::ErrorLog log;
    EXPECT_FALSE(GAO_fn_bReadVisualFrom(&e.m_oBuffer, m_pVisual, nullptr));
    EXPECT_TRUE(LOA_fn_bIsOverrun(&e.m_oBuffer));
    // Zero flags and the value 1 are what initialisation left. The header held 0x400000 and 5, so
    // the refusal must come before anything is stored in the visual.
    EXPECT_EQ(m_pVisual->m_ulFlags, 0u);
    EXPECT_EQ(m_pVisual->m_wValue, 1);
    // The payload follows the newest-version constant but this text does not: raising the constant
    // means changing both numbers here.
    EXPECT_EQ(log.Count("visual record of version 9 is newer than 8"), 1u);
}

TEST_F(GAO_Visual, TheSkipConsumesWhatTheReaderReads)
{
    constexpr u32 kFlags = 0x4012808;  // kept byte, extra part, factor, back-lists, streams
    // Builds the same bytes twice, because each Entry takes over its payload and the reader and
    // the skip each need a buffer of their own. The order of the writes is the file order: kept
    // byte, factor, eleven words of the extra part, stream count, then the second flags, scale and
    // shading byte.
    auto payload = [] {
        ByteWriter w = Head(4, kFlags);
        w.U8(9).F32(3.0f);
        for (u32 i = 0; i < 11; ++i)
            w.U32(i == 3 ? 1 : 0);
        w.U8(2).U32(0x800).F32(1.5f).U8(0x10);
        return w.Take();
    };
    // Two keys for each of the two streams and two more for the record make 6. The reference
    // cursor has to end exactly there for the reader and the skip alike.
    const u32 ulKeys = 1 + 2 * 2 + 1;
    Entry read(payload(), ulKeys);
    Entry skip(payload(), ulKeys);
    GAO_fn_bReadVisualFrom(&read.m_oBuffer, m_pVisual, nullptr);
    // Starts at 1 so that the 0 expected below proves the skip stored the absent key rather than
    // leaving the variable alone.
    u32 ulKey = 1;
    GAO_fn_vSkipVisualIn(&skip.m_oBuffer, &ulKey);
    EXPECT_EQ(ulKey, 0u);
    EXPECT_FALSE(LOA_fn_bIsOverrun(&read.m_oBuffer));
    EXPECT_EQ(read.m_oBuffer.m_ulCursor, read.m_Payload.size());
    // Both cursors have to agree, bytes and references. A field added to the reader but not to the
    // skip would put every record after a skipped one out of step.
    EXPECT_EQ(skip.m_oBuffer.m_ulCursor, read.m_oBuffer.m_ulCursor);
    EXPECT_EQ(skip.m_oBuffer.m_lReferenceCursor, read.m_oBuffer.m_lReferenceCursor);
    EXPECT_EQ(read.m_oBuffer.m_lReferenceCursor, static_cast<s32>(ulKeys));
    EXPECT_EQ(m_pVisual->m_ucKeptByte, 9);
    EXPECT_EQ(m_pVisual->m_fFactor, 3.0f);
    ASSERT_NE(m_pVisual->m_pstExtra, nullptr);
    // The fourth of the eleven words was the only one set to 1, so this also pins where the flag
    // lies within the extra part.
    EXPECT_EQ(m_pVisual->m_pstExtra->m_ucFlag, 1);
    EXPECT_EQ(m_pVisual->m_ucElementStreamCount, 2);
    EXPECT_EQ(m_pVisual->m_ppstElementStreams[0], nullptr);  // absent keys leave the slots empty
    EXPECT_EQ(m_pVisual->m_ucShadingByte, 0x14);
}

TEST_F(GAO_Visual, ARecordCutShortChangesNothing)
{
    // Flag 0x10000 promises the extra part, eleven words of four bytes, but the payload ends after
    // the header.
    Bytes payload = Head(4, 0x10000).Take();  // the 44 bytes of the extra part are missing
    Entry e(payload, 1);
    EXPECT_FALSE(GAO_fn_bReadVisualFrom(&e.m_oBuffer, m_pVisual, nullptr));
    EXPECT_TRUE(LOA_fn_bIsOverrun(&e.m_oBuffer));
    // Reading is all or nothing: the header was complete and held the value 5, yet the visual
    // still shows its initial flags and value once the record proves short.
    EXPECT_EQ(m_pVisual->m_ulFlags, 0u);
    EXPECT_EQ(m_pVisual->m_pstExtra, nullptr);
    EXPECT_EQ(m_pVisual->m_wValue, 1);
}

TEST_F(GAO_Visual, FlagsBringAndTakeTheirParts)
{
    // Setting a flag allocates the part that belongs to it, and clearing the flag frees the part
    // again. Flags and part pointers therefore stay in step only as long as changes go through
    // this function.
    GAO_fn_vSetVisualFlags(m_pVisual, GAO_C_ulVisualLitByDynamicLights | GAO_C_ulVisualPalette | GAO_C_ulVisualExtra);
    ASSERT_NE(m_pVisual->m_pstLights, nullptr);
    EXPECT_EQ(m_pVisual->m_ucLightCapacity, 8);
    EXPECT_NE(m_pVisual->m_pstPalette, nullptr);
    ASSERT_NE(m_pVisual->m_pstExtra, nullptr);
    EXPECT_EQ(m_pVisual->m_pstExtra->m_fFirst, 0.02f);

    GAO_fn_vSetVisualFlags(m_pVisual, 0);
    EXPECT_EQ(m_pVisual->m_pstLights, nullptr);
    EXPECT_EQ(m_pVisual->m_ucLightCapacity, 0);
    EXPECT_EQ(m_pVisual->m_pstPalette, nullptr);
    EXPECT_EQ(m_pVisual->m_pstExtra, nullptr);
    // Bringing the light list back after it was freed has to start over, with room for 8 and no
    // lights. This only works because clearing the flag also set the capacity to 0.
    GAO_fn_vSetVisualFlags(m_pVisual, GAO_C_ulVisualLitByDynamicLights);
    EXPECT_EQ(m_pVisual->m_ucLightCapacity, 8);
    EXPECT_EQ(m_pVisual->m_ucLightCount, 0);
}

TEST_F(GAO_Visual, NeverFadingAndFactorFlags)
{
    m_pVisual->m_ucBaseAlpha = 100;
    m_pVisual->m_ucFadeLevel = 3;
    // Both flags are asked for at once, and never fading wins: the level goes from 3 to 255, the
    // product becomes 100 * 255 = 25500, and the fading-out flag is dropped.
    GAO_fn_vSetVisualFlags(m_pVisual, GAO_C_ulVisualNeverFades | GAO_C_ulVisualFadingOut);
    EXPECT_EQ(m_pVisual->m_ucFadeLevel, 255);
    EXPECT_EQ(m_pVisual->m_uwFadedAlpha, 100 * 255);
    EXPECT_FALSE(m_pVisual->m_ulFlags & GAO_C_ulVisualFadingOut);

    GAO_fn_vSetVisualFlags(m_pVisual, GAO_C_ulVisualFactor | GAO_C_ulVisualLightBackLists);
    m_pVisual->m_fFactor = 4.0f;
    // Only the factor flag goes, its companion stays, so the return from 4 to 1 is caused by
    // losing that one flag. A visual without the flag must not keep a stale factor.
    GAO_fn_vSetVisualFlags(m_pVisual, GAO_C_ulVisualLightBackLists);
    EXPECT_EQ(m_pVisual->m_fFactor, 1.0f);
    // Without 0x800, 0x2000 cannot be kept.
    GAO_fn_vSetVisualFlags(m_pVisual, GAO_C_ulVisualFactor);
    EXPECT_FALSE(m_pVisual->m_ulFlags & GAO_C_ulVisualFactor);

    // Written directly so that the flag is already set before the call. The two flags exclude each
    // other, and the newly requested one replaces the one already there.
    m_pVisual->m_ulFlags = GAO_C_ulVisual40;
    GAO_fn_vSetVisualFlags(m_pVisual, GAO_C_ulVisual40 | GAO_C_ulVisual20000);
    EXPECT_EQ(m_pVisual->m_ulFlags, GAO_C_ulVisual20000);
}

TEST_F(GAO_Visual, PaletteSizingKeepsItsBitsAndIdentities)
{
    // Asking for bones is enough to create the palette and set its flag; no call to
    // GAO_fn_vSetVisualFlags is needed first.
    GAO_fn_vSetBoneMatrixCount(m_pVisual, 3);
    ASSERT_NE(m_pVisual->m_pstPalette, nullptr);
    EXPECT_TRUE(m_pVisual->m_ulFlags & GAO_C_ulVisualPalette);
    // The mask covers two bits of the counter word. They read 0x10 while there are three bones and
    // must be back to 0 once the palette is gone.
    EXPECT_EQ(m_pVisual->m_aulCounters[2] & 0x18u, 0x10u);
    // The last of the three matrices is checked: new entries have to be identities, as zeroed
    // memory would give 0 here.
    EXPECT_EQ(m_pVisual->m_pstPalette->m_pstBoneMatrices[2].m[3][3], 1.0f);
    GAO_fn_vSetElementMatrixCount(m_pVisual, 2);
    EXPECT_EQ(GAO_fn_ucGetElementMatrixCount(m_pVisual), 2);
    EXPECT_EQ(m_pVisual->m_pstPalette->m_pstElementColours[1].m_uwProduct, 65025);
    // The palette is shared by bone and element matrices, so it may go only when both counts are
    // 0. Clearing the elements first shows that the remaining bones hold it.
    GAO_fn_vSetElementMatrixCount(m_pVisual, 0);
    EXPECT_NE(m_pVisual->m_pstPalette, nullptr);  // bones remain
    GAO_fn_vSetBoneMatrixCount(m_pVisual, 0);
    EXPECT_EQ(m_pVisual->m_pstPalette, nullptr);
    EXPECT_FALSE(m_pVisual->m_ulFlags & GAO_C_ulVisualPalette);
    EXPECT_EQ(m_pVisual->m_aulCounters[2] & 0x18u, 0u);
}

TEST_F(GAO_Visual, ChannelResetWalksTheGroupedEntries)
{
    GAO_fn_vSetBoneMatrixCount(m_pVisual, 1);
    GAO_st_MatrixPalette* pPart = m_pVisual->m_pstPalette;
    GAO_fn_vResizeVisualChannels(pPart, 4);
    ASSERT_EQ(pPart->m_ucChannelCapacity, 4);
    // Four channels take 24 bytes, so an entry is 6 bytes long. Clearing them all means that the
    // only grouping is the one written on the next line.
    std::memset(pPart->m_pucChannels, 0, 24);
    pPart->m_pucChannels[2] = 1;  // the first entry owns the second
    pPart->m_ucChannelCount = 3;
    // Three entries of 6 bytes give 18: the first with the one it owns makes 12, and the third
    // adds 6.
    EXPECT_EQ(GAO_fn_lResetVisualChannels(pPart), 18);
    EXPECT_EQ(pPart->m_ucChannelCount, 0);
}

TEST_F(GAO_Visual, ACopyTakesTheTemplatesValuesButNotItsStreamsFlag)
{
    GAO_st_Visual* pSource = static_cast<GAO_st_Visual*>(ENG_fn_pAlignedAlloc16(sizeof(GAO_st_Visual)));
    GAO_fn_vInitVisual(pSource);
    GAO_fn_vSetVisualFlags(pSource, GAO_C_ulVisualKeepByte | GAO_C_ulVisual20 | GAO_C_ulVisualExtra |
                                        GAO_C_ulVisualLightBackLists | GAO_C_ulVisualFactor);
    // Set by hand, with no streams behind it, to show that a copy does not take the flag over.
    pSource->m_ulFlags |= GAO_C_ulVisualElementStreams;
    // The copy drops 0x60 from the template flags and keeps 0x1000. From the live flags it drops
    // flag 20 and the streams flag.
    pSource->m_ulTemplateFlags = 0x60u | 0x1000u;
    pSource->m_ucKeptByte = 7;
    pSource->m_fFactor = 2.5f;
    pSource->m_uwLightMask = 0x30;
    pSource->m_ucShadingByte = 0x14;
    pSource->m_pstExtra->m_fSecond = 9.0f;
    GAO_fn_vCopyVisual(m_pVisual, pSource);
    EXPECT_EQ(m_pVisual->m_ulFlags, GAO_C_ulVisualKeepByte | GAO_C_ulVisualExtra | GAO_C_ulVisualLightBackLists |
                                        GAO_C_ulVisualFactor);
    EXPECT_EQ(m_pVisual->m_ulTemplateFlags, 0x1000u);
    EXPECT_EQ(m_pVisual->m_ucKeptByte, 7);
    EXPECT_EQ(m_pVisual->m_fFactor, 2.5f);
    EXPECT_EQ(m_pVisual->m_uwLightMask, 0x30);
    EXPECT_EQ(m_pVisual->m_ucShadingByte, 0x14);
    ASSERT_NE(m_pVisual->m_pstExtra, nullptr);
    // The copy needs an extra part of its own with the same contents. With a shared pointer,
    // freeing both visuals would free the same part twice.
    EXPECT_NE(m_pVisual->m_pstExtra, pSource->m_pstExtra);
    EXPECT_EQ(m_pVisual->m_pstExtra->m_fSecond, 9.0f);
    // There are no element streams to release, so the flag has to go before the record is freed.
    pSource->m_ulFlags &= ~GAO_C_ulVisualElementStreams;
    GAO_fn_vFreeVisual(pSource);
    ENG_fn_vAlignedFree16(pSource);
}

// The limbs let go of stay with the bodies that let them go, which a copy
// does not take: the copy draws every bone of the next pose written, its
// own let-go limbs and the source's alike, and the source keeps its own.
TEST_F(GAO_Visual, ACopyDrawsEveryBoneOfTheNextPose)
{
    GAO_st_Visual* pSource = static_cast<GAO_st_Visual*>(ENG_fn_pAlignedAlloc16(sizeof(GAO_st_Visual)));
    GAO_fn_vInitVisual(pSource);
    for (GAO_st_Visual* v : {pSource, m_pVisual})
        GAO_fn_vSetBoneMatrixCount(v, 3);
    // Each visual lets go of a different bone, so the checks can tell a list taken from the source
    // (bone 1) from one left over in the copy (bone 2).
    ASSERT_TRUE(GAO_fn_bShrinkBonePose(pSource, 1));
    ASSERT_TRUE(GAO_fn_bShrinkBonePose(m_pVisual, 2));
    GAO_fn_vCopyVisual(m_pVisual, pSource);
    // The next pose written for each.
    for (GAO_st_Visual* v : {pSource, m_pVisual}) {
        // Writing a pose overwrites the shrunk matrices, so the hold has to run after every new
        // pose. Starting from identities, a held bone shows 1e-4 on its diagonal and a free one
        // shows 1.
        for (u8 b = 0; b < 3; ++b)
            MTH_fn_vSetIdentity(&v->m_pstPalette->m_pstBoneMatrices[b]);
        GAO_fn_vHoldShrunkBones(v);
    }
    for (u8 b = 0; b < 3; ++b) {
        EXPECT_EQ(m_pVisual->m_pstPalette->m_pstBoneMatrices[b].m[0][0], 1.0f) << "the copy's bone " << int(b);
        EXPECT_EQ(pSource->m_pstPalette->m_pstBoneMatrices[b].m[0][0], b == 1 ? 1e-4f : 1.0f)
            << "the source's bone " << int(b);
    }
    GAO_fn_vFreeVisual(pSource);
    ENG_fn_vAlignedFree16(pSource);
}

TEST_F(GAO_Visual, TheResetGoesBackToTheTemplate)
{
    // The template fields are filled by hand, as a load would leave them. The live flags are then
    // made to differ, so the reset has to add the extra part, remove the fading-out flag and take
    // the kept byte from the file byte.
    m_pVisual->m_ulTemplateFlags = GAO_C_ulVisualExtra | GAO_C_ulVisualKeepByte;
    m_pVisual->m_wTemplateValue = 4;
    m_pVisual->m_ucFileByte = 6;
    m_pVisual->m_ucFadeLevel = 10;
    GAO_fn_vSetVisualFlags(m_pVisual, GAO_C_ulVisualFadingOut | GAO_C_ulVisualKeepByte);
    GAO_fn_vResetVisualFromGeometry(m_pVisual);
    EXPECT_EQ(m_pVisual->m_ulFlags, GAO_C_ulVisualExtra | GAO_C_ulVisualKeepByte);
    EXPECT_EQ(m_pVisual->m_wValue, 4);
    EXPECT_EQ(m_pVisual->m_ucKeptByte, 6);
    EXPECT_EQ(m_pVisual->m_ucFadeLevel, 255);
    EXPECT_EQ(m_pVisual->m_uwFadedAlpha, 65025);
}

// ---- Shared-group links

class GAO_VisualLinks : public GAO_Visual {
protected:
    // Makes a link whose only member is the fixture's visual and points the visual back at it. A
    // second call replaces that back pointer, so a test that makes several links detaches each one
    // before making the next.
    GAO_st_VisualLink* Link(GDRV_st_Geometry* pMerged)
    {
        auto* pLink = static_cast<GAO_st_VisualLink*>(ENG_fn_pAlignedAlloc16(sizeof(GAO_st_VisualLink)));
        *pLink = GAO_st_VisualLink{};
        pLink->m_pstOwner = &m_stOwner;
        pLink->m_pMergedGeometry = pMerged;
        pLink->m_ppMembers = static_cast<GAO_st_Visual**>(ENG_fn_pAlignedAlloc16(sizeof(GAO_st_Visual*)));
        pLink->m_ppMembers[0] = m_pVisual;
        pLink->m_ulMemberCount = 1;
        m_pVisual->m_pLinkRecord = pLink;
        m_apLinks.push_back(pLink);
        return pLink;
    }
    void TearDown() override
    {
        // The owner learns of its links only here, from the list Link() filled. The table has to
        // be in place before the owner is freed, and the owner goes before the visual that its
        // links may still name as a member.
        m_stOwner.m_ppLinks = static_cast<GAO_st_VisualLink**>(
            ENG_fn_pAlignedAlloc16(static_cast<u32>(sizeof(void*) * m_apLinks.size())));
        for (size_t i = 0; i < m_apLinks.size(); ++i)
            m_stOwner.m_ppLinks[i] = m_apLinks[i];
        m_stOwner.m_ulLinkCount = static_cast<u32>(m_apLinks.size());
        // Every merged geometry still held goes with the owner.
        GAO_fn_vFreeLinkOwner(&m_stOwner);
        GAO_Visual::TearDown();
    }
    // A merged geometry with the one reference its link holds.
    static GDRV_st_Geometry* Merged()
    {
        GDRV_st_Geometry* p = GDRV_fn_pstAllocGeometry(0, 1);
        p->m_uwRefCount = 1;
        return p;
    }
    GAO_st_LinkOwner m_stOwner{};
    std::vector<GAO_st_VisualLink*> m_apLinks;
};

TEST_F(GAO_VisualLinks, AFlagChangeDetachesTheMembersButAFadeDoesNot)
{
    GDRV_st_Geometry* pMerged = Merged();
    GAO_st_VisualLink* pLink = Link(pMerged);
    GAO_fn_vSetVisualFlags(m_pVisual, GAO_C_ulVisualFadingOut);
    EXPECT_EQ(m_pVisual->m_pLinkRecord, pLink);
    // The fading flag is unchanged between the two calls, so flag 80 alone causes the detachment.
    GAO_fn_vSetVisualFlags(m_pVisual, GAO_C_ulVisualFadingOut | GAO_C_ulVisualFlag80);
    EXPECT_EQ(m_pVisual->m_pLinkRecord, nullptr);
    EXPECT_EQ(pLink->m_ulMemberCount, 0u);
    EXPECT_EQ(pLink->m_pMergedGeometry, nullptr);
    // The merged geometry is not released on the spot: the link gives it up and the owner queues
    // it until enough frames have passed.
    ASSERT_EQ(m_stOwner.m_ulDeferredCount, 1u);
    EXPECT_EQ(m_stOwner.m_pstDeferred[0].m_pGeometry, pMerged);
}

TEST_F(GAO_VisualLinks, DeferredGeometryWaitsFourFramesAndGoesThreeAtATime)
{
    // Every detachment happens before the first flush, so all five geometries carry the same stamp
    // 0 and become due together.
    for (u32 n = 1; n <= 5; ++n)
        GAO_fn_vDetachVisualLinks(Link(Merged()));
    ASSERT_EQ(m_stOwner.m_ulDeferredCount, 5u);
    // Stamp 0: stamp + 4 must be below the count, so frames 0 to 4 keep them.
    for (u32 ulFrame = 0; ulFrame < 5; ++ulFrame) {
        GAO_fn_vFlushDeferredGeometry(&m_stOwner, false);
        EXPECT_EQ(m_stOwner.m_ulDeferredCount, 5u) << ulFrame;
    }
    // The sixth call is the first where 0 + 4 is below the frame count of 5. It releases three and
    // leaves two for the seventh, which is why the frame count ends at 7.
    GAO_fn_vFlushDeferredGeometry(&m_stOwner, false);
    EXPECT_EQ(m_stOwner.m_ulDeferredCount, 2u);
    GAO_fn_vFlushDeferredGeometry(&m_stOwner, false);
    EXPECT_EQ(m_stOwner.m_ulDeferredCount, 0u);
    EXPECT_EQ(m_stOwner.m_ulFrameCount, 7u);
}

TEST_F(GAO_VisualLinks, ASubstitutionDrawsTheMergedDataUntilRestored)
{
    MTH_st_Matrix stOwn{}, stMerged{};
    GEO_st_Box stBox{}, stMergedBox{};
    m_pVisual->m_pPlacement = &stOwn;
    m_pVisual->m_pstBox = &stBox;
    // Set directly, as no streams exist; only the handling of the flag is tested.
    m_pVisual->m_ulFlags = GAO_C_ulVisualElementStreams;
    GDRV_st_Geometry* pMerged = Merged();
    GAO_st_VisualLink* pLink = Link(pMerged);
    pLink->m_pPlacement = &stMerged;
    pLink->m_pstBox = &stMergedBox;
    // With this set, the substituted visual gets the position-placement flag in place of its own
    // streams flag. The internal flag remembers that streams were suspended, so that the restore
    // can bring the flag back.
    pLink->m_bBarePosition = 1;
    ASSERT_EQ(GAO_fn_pstSubstituteVisualData(pLink, m_pVisual), pLink);
    EXPECT_EQ(m_pVisual->m_pGeometry, pMerged);
    EXPECT_EQ(m_pVisual->m_pPlacement, &stMerged);
    EXPECT_EQ(m_pVisual->m_ulFlags, GAO_C_ulVisualPositionPlacement);
    EXPECT_TRUE(m_pVisual->m_uwInternalFlags & GAO_C_uwInternalStreamsSuspended);
    GAO_fn_vRestoreVisualData(pLink, m_pVisual);
    // The visual had no geometry of its own, so a null has to be restored just like any other
    // saved pointer.
    EXPECT_EQ(m_pVisual->m_pGeometry, nullptr);
    EXPECT_EQ(m_pVisual->m_pPlacement, &stOwn);
    EXPECT_EQ(m_pVisual->m_pstBox, &stBox);
    EXPECT_EQ(m_pVisual->m_ulFlags, GAO_C_ulVisualElementStreams);
    // Clears the streams flag, which has nothing behind it, before the fixture frees the visual.
    // The link is then marked fixed, and a fixed link refuses to substitute and returns null.
    m_pVisual->m_ulFlags = 0;
    pLink->m_ulFlags |= GAO_C_ulLinkFixed;
    EXPECT_EQ(GAO_fn_pstSubstituteVisualData(pLink, m_pVisual), nullptr);
}

}  // namespace
