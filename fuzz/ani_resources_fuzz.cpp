// Arbitrary bytes as one resource entry, stored under each of the animation
// resource types (animation 1481, set 1140, list 1122, linked record 23724)
// beside a valid animation and set their references can name, loaded through
// the loader as the engine loads them, every channel of a loaded animation
// sampled at times and from cursors drawn from the input, and everything
// released by its owner's function. Every entry must end in an object or a
// clean refusal: no read outside the entry or a curve block, nothing left
// behind.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/animation/ani_animation.h"
#include "engine/animation/ani_sets.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "fuzz/ani_fuzz_drive.h"
#include "tools/lib/animation_writer.h"

namespace {

// Keys of the archive. The fuzzed entry is stored once per type, from
// kFuzzed on; the seeds' reference tables name the others.
constexpr BIG_Key kAnimation = 0x10;
constexpr BIG_Key kSet = 0x20;
constexpr BIG_Key kFuzzed = 0x1000;
constexpr LOA_TypeId kTypes[] = {ANI_C_uwTypeRefPair, ANI_C_uwTypeAnimList, ANI_C_uwTypeAnimSet,
                                 ANI_C_uwTypeAnimation};

KovaTools::Bytes Archive(const uint8_t* data, size_t size)
{
    KovaTools::Animation a;
    a.frameCount = 8;
    a.tracks = {{1, 0, {{1, ANI_C_eCurveScalarFrames, KovaTools::ScalarFrames({0, 1, 2, 3})}}}};
    KovaTools::AnimSet s;
    s.entries = {{2, 0, 255, kAnimation}};
    KovaTools::BigFileWriter w;
    w.Add(kAnimation, ANI_C_uwTypeAnimation, KovaTools::AnimationEntry(a));
    w.Add(kSet, ANI_C_uwTypeAnimSet, KovaTools::AnimSetEntryBytes(s));
    const KovaTools::Bytes entry(data, data + size);
    for (u32 i = 0; i < sizeof kTypes / sizeof kTypes[0]; ++i)
        w.Add(kFuzzed + i, kTypes[i], entry);
    return w.Build();
}

void SampleEveryChannel(ANI_st_Animation* pstAnimation, Draw* pDraw)
{
    ANI_st_Track** ppstTracks = ANI_fn_ppstAnimationTracks(pstAnimation);
    for (u32 t = 0; t < pstAnimation->m_ucTrackCount; ++t) {
        ANI_st_Channel* pstChannels = ANI_fn_pstTrackChannels(ppstTracks[t]);
        for (u32 c = 0; c < ppstTracks[t]->m_ucChannelCount; ++c) {
            const ANI_st_Curve* pstCurve = pstChannels[c].m_pstCurve;
            if (!pstCurve)
                continue;
            u16 uwCursor = u16(pDraw->Next());
            for (int i = 0; i < 8; ++i) {
                const f32 fTime = pDraw->Time();
                ANI_fn_vSeekKey(pstCurve, &uwCursor, s32(pDraw->Next() & 0xFFF));
                MTH_st_Vector3 v = {};
                MTH_st_Quaternion q = {};
                ANI_fn_fSampleScalar(pstCurve, uwCursor, fTime);
                ANI_fn_vSampleVector(pstCurve, uwCursor, fTime, &v);
                ANI_fn_vSampleRotation(pstCurve, uwCursor, fTime, &q);
                const u16 uwRandom = u16(pDraw->Next());
                ANI_fn_fSampleScalar(pstCurve, uwRandom, fTime);
                ANI_fn_vSampleRotation(pstCurve, uwRandom, fTime, &q);
                ANI_fn_fScalarAtKey(pstCurve, uwRandom);
                ANI_fn_vVectorAtKey(pstCurve, uwRandom, &v);
                ANI_fn_uwNextKey(pstCurve, uwRandom);
                ANI_fn_uwPrevKey(pstCurve, uwRandom);
            }
            ANI_fn_uwKeyCount(pstCurve);
        }
    }
}

// Releases what is still loaded, holders before what they hold.
void ReleaseAll()
{
    BIG_cl_KeyManager* km = BIG_fn_poGetKeyManager();
    for (LOA_TypeId uwType : kTypes) {
        for (u32 i = 0; i < km->ulGetCount(); ++i) {
            if (km->uwGetIndexType(s32(i)) != uwType)
                continue;
            for (int guard = 0; guard < 70000; ++guard) {
                void* pObject = km->pGetObject(s32(i));
                if (!pObject)
                    break;
                if (uwType == ANI_C_uwTypeRefPair)
                    ANI_fn_vReleaseRefObject(pObject);
                else if (uwType == ANI_C_uwTypeAnimList)
                    ANI_fn_vReleaseAnimList(static_cast<ANI_st_AnimList*>(pObject));
                else if (uwType == ANI_C_uwTypeAnimSet)
                    ANI_fn_vReleaseAnimSet(static_cast<ANI_st_AnimSet*>(pObject));
                else
                    ANI_fn_vReleaseAnimation(static_cast<ANI_st_Animation*>(pObject));
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static AniFuzzDrive h("kova-ani-fuzz");
    Draw draw{0x9E3779B97F4A7C15ull ^ size};
    for (size_t i = 0; i < size && i < 8; ++i)
        draw.x ^= uint64_t(data[size - 1 - i]) << (8 * i);
    if (h.OpenArchive(Archive(data, size))) {
        for (u32 i = 0; i < sizeof kTypes / sizeof kTypes[0]; ++i) {
            void* pObject = FuzzLoad(kFuzzed + i);
            if (pObject && kTypes[i] == ANI_C_uwTypeAnimation)
                SampleEveryChannel(static_cast<ANI_st_Animation*>(pObject), &draw);
        }
        // A second request of a loaded set or list runs its refresh hook.
        FuzzLoad(kFuzzed + 1);
        FuzzLoad(kFuzzed + 2);
        ReleaseAll();
    }
    FuzzDrive::CloseArchive();
    return 0;
}
