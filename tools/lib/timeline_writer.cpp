/*
 * Serialises a timeline depth first, from tracks to containers to keys, into one ByteWriter. The
 * resource keys met on the way go into a separate vector that the Write functions share by
 * reference, and MakeTimeline passes it to the entry as its reference table. Payload and vector
 * have to be filled in the same walk, because the order of the references is what ties them to
 * their users. The Make...Key helpers build a key's fields and references together, and the last
 * two functions assemble whole timelines from them.
 */
#include "tools/lib/timeline_writer.h"

namespace KovaTools {

namespace {

// The type's own fields follow the common ones with no length before them, so their size has to
// follow from the type byte. A key without references adds nothing to the shared list.
void WriteKey(ByteWriter& w, const TimelineKey& key, std::vector<std::uint32_t>& references)
{
    w.U8(key.type).U8(0).U16(key.triggerMask).F32(key.start).F32(key.end).Str(key.name).U8(0).Raw(key.fields);
    references.insert(references.end(), key.references.begin(), key.references.end());
}

// The keys sit in the middle of the container's record, before its name, flags and own fields. Its
// references follow the same order: keys naming A and B in a container naming C give A, B, C.
void WriteContainer(ByteWriter& w, const TimelineContainer& container, std::vector<std::uint32_t>& references)
{
    w.U8(container.type).U32(0).F32(container.start).F32(container.end);
    w.U32(static_cast<std::uint32_t>(container.keys.size()));
    for (const TimelineKey& key : container.keys)
        WriteKey(w, key, references);
    w.Str(container.name).U32(container.flags).U32(0).Raw(container.fields);
    references.insert(references.end(), container.references.begin(), container.references.end());
}

// An Object target writes just the kind byte 2 and puts its key in the reference list, ahead of
// everything its containers add. A Name target stores its 16-bit value in the payload instead, and
// an Owner target stores nothing more.
void WriteTrack(ByteWriter& w, const TimelineTrack& track, std::vector<std::uint32_t>& references)
{
    w.U8(0);
    switch (track.target) {
    case TimelineTarget::Owner:
        w.U8(0);
        break;
    case TimelineTarget::Name:
        w.U8(1).U16(track.targetName);
        break;
    case TimelineTarget::Object:
        w.U8(2);
        references.push_back(track.targetKey);
        break;
    }
    w.U32(static_cast<std::uint32_t>(track.containers.size()));
    for (const TimelineContainer& container : track.containers)
        WriteContainer(w, container, references);
    w.Str(track.name).U32(track.flags).U8(0);
}

}  // namespace

Bytes MakeTimelinePayload(const Timeline& timeline, std::vector<std::uint32_t>* references)
{
    std::vector<std::uint32_t> keys;
    ByteWriter w;
    w.U32(0).U32(timeline.objectSize).U32(timeline.stateSize).F32(timeline.duration);
    w.U32(static_cast<std::uint32_t>(timeline.tracks.size()));
    for (const TimelineTrack& track : timeline.tracks)
        WriteTrack(w, track, keys);
    w.U32(static_cast<std::uint32_t>(timeline.events.size()));
    for (const TimelineEvent& event : timeline.events)
        w.F32(event.time).U16(event.key).U16(event.container);
    // The caller's vector is replaced, not appended to, and a null pointer drops the list.
    if (references)
        *references = std::move(keys);
    return w.Take();
}

Bytes MakeTimeline(const Timeline& timeline)
{
    EntryOptions options;
    // This call fills options.references, so it has to come before MakeEntry reads the options.
    const Bytes payload = MakeTimelinePayload(timeline, &options.references);
    return MakeEntry(payload, options);
}

Bytes MakeSoundKeyFields(const SoundKeyFields& fields)
{
    // The slot index takes the high 16 bits, the mode bits 8 to 15, and the two booleans bits 1
    // and 0. Slot 1, mode 2 and exclusive alone give 0x00010202.
    const std::uint32_t word = (std::uint32_t(fields.slotIndex) << 16) | (std::uint32_t(fields.mode) << 8) |
                               (fields.exclusive ? 2u : 0u) | (fields.flag ? 1u : 0u);
    return ByteWriter().U32(word).U16(fields.soundIndex).F32(fields.value).U32(fields.flags).Take();
}

namespace {

// The trigger mask stays at 0xFFFF and the name stays empty; a caller wanting others sets them on
// the returned key.
TimelineKey KeyOf(std::uint8_t type, float start, float end, Bytes fields, std::vector<std::uint32_t> references)
{
    TimelineKey key;
    key.type = type;
    key.start = start;
    key.end = end;
    key.fields = std::move(fields);
    key.references = std::move(references);
    return key;
}

}  // namespace

// The first word tells the two forms apart. With slot 0 or above it is 1, the slot follows and
// soundKey is ignored; with a negative slot it is 0 and soundKey becomes a reference, even when it
// is 0.
TimelineContainer MakeSoundContainer(std::vector<TimelineKey> keys, std::int32_t slot, std::uint32_t soundKey)
{
    TimelineContainer container;
    container.type = 2;
    container.keys = std::move(keys);
    ByteWriter w;
    if (slot >= 0) {
        w.U32(1).S32(slot);
    } else {
        w.U32(0);
        container.references.push_back(soundKey);
    }
    container.fields = w.Take();
    return container;
}

TimelineKey MakeObjectEventKey(float start, float end, std::uint32_t objectKey, std::uint32_t value0,
                               std::uint32_t value1)
{
    return KeyOf(0, start, end, ByteWriter().U32(value0).U32(value1).Take(), {objectKey});
}

TimelineKey MakeMixPresetKey(float start, float end, std::uint32_t presetKey, const MixPresetKeyFields& fields)
{
    // The payload part is 22 bytes: the zero word, two single bytes and four floats. The preset
    // itself travels only as the reference.
    Bytes bytes =
        ByteWriter().U32(0).U8(fields.a).U8(fields.b).F32(fields.c).F32(fields.d).F32(fields.e).F32(fields.f).Take();
    return KeyOf(4, start, end, std::move(bytes), {presetKey});
}

TimelineKey MakeAnimationKey(float start, float end, std::uint32_t animationKey, std::uint32_t requestValue)
{
    // The request value is the third of four words; the others stay zero.
    return KeyOf(5, start, end, ByteWriter().U32(0).U32(0).U32(requestValue).U32(0).Take(), {animationKey});
}

TimelineKey MakeSignalKey(float start, float end, std::uint32_t value)
{
    // No reference is given, so the key leaves the entry's table unchanged.
    return KeyOf(6, start, end, ByteWriter().U32(0).U32(value).Take(), {});
}

TimelineKey MakeCameraKey(float start, float end, std::uint32_t settingKey, std::uint32_t flag, float blendIn,
                          float blendOut, std::uint8_t value)
{
    ByteWriter w;
    w.U32(flag).F32(blendIn);
    // The record's length depends on the flag: 13 bytes when it is set, 9 when it is 0, in which
    // case blendOut is ignored.
    if (flag != 0)
        w.F32(blendOut);
    w.U8(value);
    return KeyOf(7, start, end, w.Take(), {settingKey});
}

// The references come out as target (if not 0), object, timeline, mix preset, animation, camera
// setting, bank group, sound bank. Moving a key or container changes that order, and with it the
// table a reader walks.
Timeline MakeEveryTypeTimeline(const EveryTypeKeys& keys)
{
    TimelineContainer plain;
    plain.type = 0;
    plain.fields = ByteWriter().U32(0).Take();
    plain.keys.push_back(MakeObjectEventKey(0.1f, 0.2f, keys.object, 5, 6));
    plain.keys.push_back(KeyOf(1, 0.2f, 0.3f, ByteWriter().U32(0).U32(0x4).Take(), {keys.timeline}));

    TimelineContainer value;
    value.type = 1;
    value.fields = ByteWriter().U32(0).U8(9).Take();
    value.keys.push_back(KeyOf(3, 0.4f, 0.4f, ByteWriter().U32(0).Take(), {}));
    value.keys.push_back(MakeMixPresetKey(0.4f, 0.5f, keys.mixPreset, {1, 2, 3.0f, 4.0f, 5.0f, 6.0f}));
    value.keys.push_back(MakeAnimationKey(0.5f, 0.5f, keys.animation, 3));
    value.keys.push_back(MakeSignalKey(0.6f, 0.7f, 4));
    value.keys.push_back(MakeCameraKey(0.7f, 0.8f, keys.cameraSetting, 1, 0.5f, 0.6f, 2));

    SoundKeyFields sound;
    sound.slotIndex = 1;
    Timeline t;
    TimelineTrack first;
    if (keys.target != 0) {
        first.target = TimelineTarget::Object;
        first.targetKey = keys.target;
    }
    first.containers = {plain, value};
    t.tracks.push_back(first);
    TimelineTrack second;
    // The first container stores slot 2, so only its key adds a reference; the second has no keys
    // and names its own sound bank.
    second.containers = {MakeSoundContainer({KeyOf(2, 0.8f, 0.9f, MakeSoundKeyFields(sound), {keys.bankGroup})}, 2),
                         MakeSoundContainer({}, -1, keys.soundBank)};
    t.tracks.push_back(second);
    return t;
}

Timeline MakeSlotSoundTimeline(std::uint32_t bankGroupKey, std::uint8_t soundIndex, float start, float end,
                               float duration)
{
    SoundKeyFields fields;
    fields.soundIndex = soundIndex;
    TimelineKey key;
    key.type = 2;  // a sound key
    key.start = start;
    key.end = end;
    key.fields = MakeSoundKeyFields(fields);
    key.references = {bankGroupKey};
    TimelineTrack track;
    // Slot 0 selects the stored-slot form, so the bank group is the timeline's only reference.
    track.containers = {MakeSoundContainer({key}, 0)};
    Timeline timeline;
    timeline.duration = duration;
    timeline.tracks = {track};
    return timeline;
}

}  // namespace KovaTools
