/*
 * Builds animation and animation set records in plain byte buffers, with each record's start
 * rounded up to 16 bytes and its pointers wired to the others. A test makes channels with the
 * small helpers at the end, groups them into tracks, builds an animation from those, and may then
 * list animations in a set. The builders own the memory and get() only lends a pointer, so a
 * builder must outlive each use of its record, and an animation must outlive the sets that name
 * it.
 */
#pragma once
// Animations, sets and skeletons built in memory for the playback, blending
// and finalisation tests: the records laid out as the loaders lay them out,
// owned by the builder, so a test states only the tracks it needs.
#include "engine/animation/ani_animation.h"
#include "engine/animation/ani_sets.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "tools/lib/animation_writer.h"

#include <cstring>
#include <memory>
#include <vector>

namespace kova_test {

struct MemTrack {
    u32 id = 0;
    u8 kind = 0;
    std::vector<KovaTools::AnimChannel> channels;
};

class MemAnimation {
public:
    MemAnimation(u16 frames, std::vector<MemTrack> tracks, SEQ_st_Timeline* timeline = nullptr)
    {
        // The header and the table of track pointers share one block, and the 16 spare bytes leave
        // room for the alignment shift.
        m_Header.resize(sizeof(ANI_st_Animation) + tracks.size() * sizeof(ANI_st_Track*) + 16);
        auto* a = reinterpret_cast<ANI_st_Animation*>(Aligned(m_Header));
        std::memset(a, 0, sizeof *a);
        a->m_uwFrameCount = frames;
        // The count is kept in a byte, so an animation can have at most 255 tracks here; the same
        // holds for the channels of a track.
        a->m_ucTrackCount = u8(tracks.size());
        a->m_fFrameRate = 30.0f;
        a->m_pstTimeline = timeline;
        m_pAnimation = a;
        for (size_t i = 0; i < tracks.size(); ++i) {
            const MemTrack& t = tracks[i];
            // The track pointers stay good while this outer vector grows: moving an inner vector
            // keeps its heap buffer. The new buffer is zeroed, so fields not set below read as
            // zero.
            auto& block = m_Tracks.emplace_back(ANI_C_ulTrackHeaderSize + t.channels.size() * sizeof(ANI_st_Channel) + 16);
            auto* track = reinterpret_cast<ANI_st_Track*>(Aligned(block));
            track->m_ulId = t.id;
            track->m_ucKind = t.kind;
            track->m_ucChannelCount = u8(t.channels.size());
            ANI_st_Channel* c = ANI_fn_pstTrackChannels(track);
            for (size_t k = 0; k < t.channels.size(); ++k) {
                c[k].m_ulCode = t.channels[k].code;
                c[k].m_ucTarget = 255;
                c[k].m_pstCurve = nullptr;
                // A channel without data keeps its null curve.
                if (t.channels[k].data.empty())
                    continue;
                auto& curve = m_Curves.emplace_back(4 + t.channels[k].data.size());
                // A curve is a 2-byte format, a 2-byte length and then the data. The length limits
                // the data to 65535 bytes.
                const u16 format = t.channels[k].format, length = u16(t.channels[k].data.size());
                std::memcpy(curve.data(), &format, 2);
                std::memcpy(curve.data() + 2, &length, 2);
                std::memcpy(curve.data() + 4, t.channels[k].data.data(), length);
                c[k].m_pstCurve = reinterpret_cast<ANI_st_Curve*>(curve.data());
            }
            ANI_fn_ppstAnimationTracks(a)[i] = track;
        }
    }
    ANI_st_Animation* get() const { return m_pAnimation; }

private:
    // Rounds the buffer's start up to a multiple of 16, for example 0x1009 to 0x1010. The shift is
    // at most 15 bytes, which the 16 spare ones cover.
    static u8* Aligned(std::vector<u8>& v)
    {
        return reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(v.data()) + 15) & ~uintptr_t(15));
    }
    std::vector<u8> m_Header;
    std::vector<std::vector<u8>> m_Tracks;
    std::vector<std::vector<u8>> m_Curves;
    ANI_st_Animation* m_pAnimation = nullptr;
};

// A set of entries {animation, repeat, next}, with the frame total the
// loader would compute left to the test.
class MemSet {
public:
    struct Entry {
        ANI_st_Animation* animation;
        u8 repeat;
        u8 next;
    };
    explicit MemSet(std::vector<Entry> entries, u16 totalFrames = 1)
    {
        m_Block.resize(sizeof(ANI_st_AnimSet) + entries.size() * sizeof(ANI_st_AnimSetEntry) + 16);
        auto* p = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(m_Block.data()) + 15) & ~uintptr_t(15));
        m_pSet = reinterpret_cast<ANI_st_AnimSet*>(p);
        *m_pSet = {};
        // The set starts with one reference, so paired acquires and releases in a test leave it at
        // one and not at zero.
        m_pSet->m_uwRefCount = 1;
        m_pSet->m_ucEntryCount = u8(entries.size());
        m_pSet->m_uwTotalFrames = totalFrames;
        for (size_t i = 0; i < entries.size(); ++i)
            ANI_fn_pstSetEntries(m_pSet)[i] = {entries[i].repeat, 0, entries[i].next, 0, entries[i].animation};
    }
    ANI_st_AnimSet* get() const { return m_pSet; }

private:
    std::vector<u8> m_Block;
    ANI_st_AnimSet* m_pSet = nullptr;
};

// In these helpers the middle value is the curve format and has to agree with the writer function
// that makes the bytes: 2 for vector frames, 5 for a constant vector, 6 for a constant rotation, 4
// for a constant scalar.
inline KovaTools::AnimChannel VecFrames(u32 code, std::vector<KovaTools::Vec3> samples)
{
    return {code, 2, KovaTools::VectorFrames(samples)};
}
inline KovaTools::AnimChannel VecConst(u32 code, float x, float y, float z)
{
    return {code, 5, KovaTools::VectorConstant({x, y, z})};
}
inline KovaTools::AnimChannel RotConst(u32 code, const MTH_st_Quaternion& q)
{
    return {code, 6, KovaTools::RotationConstant({q.x, q.y, q.z, q.w})};
}
inline KovaTools::AnimChannel ScalarConst(u32 code, float v)
{
    return {code, 4, KovaTools::ScalarConstant(v)};
}

// Channel codes the decoders read.
constexpr u32 kCodeVector = 0x11, kCodeScale = 0x13, kCodeRotation = 0x16, kCodeWeight = 0x10;

}  // namespace kova_test
