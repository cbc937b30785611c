#include "tools/lib/sound_binding_writer.h"

namespace KovaTools {

Bytes WriteVolumeLines(const VolumeLines& v)
{
    ByteWriter w;
    if (v.flags != 0 && v.flags < 0x100 && !v.wideFlags)
        w.U8(static_cast<std::uint8_t>(v.flags));
    else
        w.U8(0).U32(v.flags);
    w.U8(static_cast<std::uint8_t>(v.lines.size()));
    w.U8(static_cast<std::uint8_t>(v.groups.size()));
    w.U8(static_cast<std::uint8_t>(v.channels.size() + 1));
    for (const VolumeGroup& g : v.groups)
        w.Str(g.name).F32(g.value).U32(g.handle);
    for (const VolumeLine& l : v.lines) {
        w.Str(l.name).F32(l.volume).U8(l.group);
        if (!(v.flags & 0x100))
            w.U32(0);
        w.U8(l.playWithoutPosition);
        if (v.flags & 0x4)
            w.U8(l.distanceCallback);
        if (v.flags & 0x8)
            w.U8(l.spare);
    }
    for (const SoundChannel& c : v.channels)
        w.Str(c.name).U8(c.limit).U8(c.spare).U8(c.spare2);
    if (v.flags & 0x1)
        for (float f : v.defaultRollOff)
            w.F32(f);
    if (v.flags & 0x2)
        for (const std::string& s : v.titles)
            w.Str(s);
    const std::uint32_t flags2 = (v.flags & 0x80) ? v.flags2 : 0;
    if (v.flags & 0x80) {
        w.F32(v.nearDistance).F32(v.farDistance);
        for (const std::string& s : v.categories)
            w.Str(s);
        w.U32(v.flags2);
    }
    if (flags2 & 0x1)
        for (std::size_t i = 0; i < 40; ++i)
            for (std::size_t k = 0; k < 10; ++k)
                w.U32(i < v.effectWords.size() ? v.effectWords[i][k] : 0);
    if (flags2 & 0x2)
        for (std::size_t i = 0; i < 32; ++i) {
            const ReverbPreset r = i < v.reverbPresets.size() ? v.reverbPresets[i] : ReverbPreset{};
            w.U32(r.effectId).U32(r.priority).Str(r.name);
        }
    return w.Take();
}

Bytes WriteMixPreset(const MixPreset& p)
{
    ByteWriter w;
    w.U8(static_cast<std::uint8_t>(p.groupOffsets.size()));
    w.U8(static_cast<std::uint8_t>(p.lineOffsets.size()));
    for (float f : p.groupOffsets)
        w.F32(f);
    for (float f : p.lineOffsets)
        w.F32(f);
    w.U8(p.priority).U32(0).U8(p.flags);
    if (p.flags & 1)
        w.U8(p.suspendsLower);
    return w.Take();
}

}  // namespace KovaTools
