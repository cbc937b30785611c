/*
 * Serialises descriptions of volume lines, mix presets, banks, object components and actions into
 * byte streams whose optional fields depend on flags and kinds. The Write functions return bare
 * payloads; those for bank groups and object components also append the keys they refer to to a
 * caller's vector, because these keys are not part of the payload. The Make functions pass payload
 * and keys on to MakeEntry with the reference table forced on.
 */
#include "tools/lib/sound_binding_writer.h"

namespace KovaTools {

Bytes WriteVolumeLines(const VolumeLines& v)
{
    ByteWriter w;
    // A first byte of 0 marks the wide form, so flags of 0 cannot use the short one: 0x10 goes out
    // as one byte, 0x180 as a 0 byte and then the word.
    if (v.flags != 0 && v.flags < 0x100 && !v.wideFlags)
        w.U8(static_cast<std::uint8_t>(v.flags));
    else
        w.U8(0).U32(v.flags);
    // Each count is a single byte, which limits lines and groups to 255 and channels to 254
    // because of the added one.
    w.U8(static_cast<std::uint8_t>(v.lines.size()));
    w.U8(static_cast<std::uint8_t>(v.groups.size()));
    w.U8(static_cast<std::uint8_t>(v.channels.size() + 1));
    for (const VolumeGroup& g : v.groups)
        w.Str(g.name).F32(g.value).U32(g.handle);
    for (const VolumeLine& l : v.lines) {
        w.Str(l.name).F32(l.volume).U8(l.group);
        // This word is present when its flag is clear, the reverse of the flag tests around it.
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
    // Counts as 0 when the word itself is not written, so the two blocks at the end cannot appear
    // without the word that announces them.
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
            // Padding with a default preset keeps the block at 32 records; the missing ones carry
            // the name "Unused".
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

Bytes WriteBankList(const std::vector<BankListRecord>& records, std::uint32_t magic, std::int64_t bankCount)
{
    ByteWriter w;
    // A given bankCount changes this header word only; all the records are written either way.
    w.U32(magic).U32(static_cast<std::uint32_t>(bankCount < 0 ? records.size() : bankCount));
    for (const BankListRecord& r : records) {
        w.U32(r.key).U32(static_cast<std::uint32_t>(r.ids.size()));
        for (std::uint32_t id : r.ids)
            w.U32(id);
    }
    return w.Take();
}

Bytes WriteSoundBank(const SoundBank& b)
{
    // In the new layout gap is empty, so the Raw calls below add nothing.
    const bool old = (b.format >> 16) == 0;
    const Bytes gap(old ? 16 : 0, 0);
    ByteWriter w;
    w.U32(b.format).U8(b.spare[0]).U8(b.spare[1]).U8(b.spare[2]).U8(b.keyFlags);
    if (b.keyFlags & 0x02)
        w.U32(b.bankKey);
    w.F32(b.randomFx6).F32(b.angle).U32(static_cast<std::uint32_t>(b.sourceIds.size()));
    w.F32(b.randomFx5).F32(b.randomFx4);
    for (std::uint32_t id : b.sourceIds)
        w.U32(id).Raw(gap);
    w.U32(b.randomFxEventId).Raw(gap);
    w.U8(b.volumeLine).U8(b.sourceKind).F32(b.randomFx3).F32(b.randomFx2).U32(b.randomFx1);
    if (b.format & 0x1)
        w.F32(b.volume).U8(b.passThrough);
    return w.Take();
}

// Keys are appended to *references without clearing it, so those already there stay ahead of the
// group's. The pointer is used unchecked and must not be null.
Bytes WriteBankGroup(const BankGroup& g, std::vector<std::uint32_t>* references)
{
    ByteWriter w;
    w.U8(g.flags).U32(g.bankKey).U32(0).F32(g.radius).U32(0).U8(0);
    w.U8(static_cast<std::uint8_t>(g.entries.size()));
    for (const BankGroupEntry& e : g.entries) {
        w.U8(e.index).Str(e.name).U32(e.editorId);
        for (std::uint32_t v : e.values)
            w.U32(v);
        w.U8(e.volumeLine).U8(e.channel).U32(e.format);
        const std::uint32_t level = e.format >> 16;
        // Levels above 1 end the entry here: format 0x20002 writes nothing more, while 0x10002
        // goes on to the object block.
        if (level > 1)
            continue;
        if (level == 0) {
            w.U32(0).U32(0).U8(0).U8(0).U32(0).U32(0);
            // Pushed whatever the lower half of the format is, and ahead of the entry's own
            // objects.
            references->push_back(e.oldReference);
        }
        if ((e.format & 0xFFFF) != 2)
            continue;
        w.U32(e.flags).F32(e.value).U8(e.hasObjects);
        if (!e.hasObjects)
            continue;
        w.U8(e.objectListKind);
        if (e.objectListKind != 0)
            continue;
        w.U32(static_cast<std::uint32_t>(e.objectCount < 0 ? e.objects.size() : e.objectCount));
        references->insert(references->end(), e.objects.begin(), e.objects.end());
    }
    return w.Take();
}

Bytes WriteObjectSoundComponent(const ObjectSoundComponent& c, std::vector<std::uint32_t>* references)
{
    ByteWriter w;
    w.F32(c.spare1).F32(c.spare2).F32(c.volume).U32(c.flags);
    // With the flag all ten slot keys are appended, unset ones included, so a slot's place in the
    // reference order does not depend on which others are set.
    if (c.flags & 0x40)
        references->insert(references->end(), c.slotGroups.begin(), c.slotGroups.end());
    else
        references->push_back(c.bankGroup);
    // Flag 0x8 has two meanings: beside 0x2 it adds a key and no payload byte, alone it adds the
    // kind byte and the action's key.
    if (c.flags & 0x2) {
        references->push_back(c.bank);
        if (c.flags & 0x8)
            references->push_back(c.navShape);
    } else if (c.flags & 0x8) {
        w.U8(c.actionKind);
        references->push_back(c.action);
    }
    if (c.flags & 0x80)
        w.F32(c.rollOff[0]).F32(c.rollOff[1]).F32(c.rollOff[3]).F32(c.rollOff[2]).U8(c.useDefaultRollOff);
    return w.Take();
}

namespace {

// Common last step of the action writers. It takes the bytes out of w, so every field has to be
// written before the call.
Bytes WithReferences(ByteWriter& w, std::vector<std::uint32_t> references)
{
    EntryOptions options;
    options.references = std::move(references);
    options.forceReferenceTable = true;
    return MakeEntry(w.Take(), options);
}

}  // namespace

Bytes MakeEventAction(const EventAction& a)
{
    ByteWriter w;
    w.U8(a.flags).U8(a.kind).U8(a.trigger).U8(a.entry).F32(a.delay);
    if (a.kind == 3)
        w.U8(a.useCaller);
    if (a.flags & 0x40)
        w.U32(a.slot);
    return WithReferences(w, {a.target});
}

Bytes MakeMixPresetAction(const MixPresetAction& a)
{
    ByteWriter w;
    w.U8(a.flags).U8(a.kind).U8(a.trigger).U8(a.curve).U8(a.restoreCurve).F32(a.time).F32(a.restoreTime).F32(
        a.duration);
    return WithReferences(w, {a.preset});
}

Bytes MakeVolumetricAction(const VolumetricAction& a)
{
    ByteWriter w;
    std::vector<std::uint32_t> references{a.target};
    w.U8(a.flags).U8(a.kind).U8(a.trigger).F32(a.value01).F32(a.value02).U32(a.value04).U8(a.mask);
    // Kinds other than 5 write no level, and starting at 2 gives them value40 as well as the time
    // and curve. A kind 5 action with level 1 writes value40 only, with level 0 neither.
    std::uint32_t level = 2;
    if (a.kind == 2 || a.kind == 5)
        w.F32(a.value08).F32(a.value10).F32(a.value20);
    if (a.kind == 5) {
        references.push_back(a.bank);
        w.U32(a.level);
        level = a.level;
    }
    if (level >= 1)
        w.F32(a.value40);
    if (level >= 2)
        w.F32(a.time).U8(a.curve);
    return WithReferences(w, references);
}

Bytes MakeActionList(const std::vector<std::uint32_t>& actions, int count)
{
    ByteWriter w;
    // Only the count byte follows count; the reference table gets all of actions.
    w.U8(static_cast<std::uint8_t>(count < 0 ? actions.size() : static_cast<std::size_t>(count)));
    return WithReferences(w, actions);
}

Bytes MakeBankGroupEntry(const BankGroup& group)
{
    EntryOptions options;
    options.forceReferenceTable = true;
    // Has to be a statement of its own before MakeEntry, since it fills options.references as a
    // side effect.
    const Bytes payload = WriteBankGroup(group, &options.references);
    return MakeEntry(payload, options);
}

}  // namespace KovaTools
