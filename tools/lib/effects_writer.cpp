/*
 * Turns generators, light records and effect lists into the byte stream of a chosen version, and
 * gathers the keys for their reference tables. The payload functions walk a struct in stream order
 * and let version, kind and flags decide which fields go out; fields carry no tags, so one write
 * too many or too few shifts all that follows. Payload and table are built separately from the
 * same struct and have to agree on it. An effect list embeds emitter descriptions and light
 * records in its own payload and collects their keys in its own table.
 */
#include "tools/lib/effects_writer.h"

namespace KovaTools {

namespace {

void WriteCurve(ByteWriter& w, const GeneratorCurve& c)
{
    // An explicit count is written as given while the keys still follow in their real number:
    // storedCount 5 with two keys gives the word 5 and then two keys.
    w.U32(c.storedCount < 0 ? std::uint32_t(c.keys.size()) : std::uint32_t(c.storedCount));
    w.U32(c.descriptorA).U32(c.descriptorB);
    for (const GeneratorKey& k : c.keys) {
        for (float f : k.value)
            w.F32(f);
        w.F32(k.reserved).F32(k.time).U32(k.flags);
    }
}

void WriteFloats(ByteWriter& w, const float* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        w.F32(p[i]);
}

bool HasRenderWord(const Generator& g)
{
    return (g.version & 0xFFFF) >= 31;
}

bool DefaultMaterialMode(const Generator& g)
{
    // Before version 31 the render word is not stored, so a flag left set in the struct must not
    // count; otherwise the reference table would follow a mode the stream doesn't show.
    return HasRenderWord(g) && (g.renderFlags & 0x1);
}

}  // namespace

GeneratorCurve FlatCurve(std::array<float, 4> value, std::uint32_t descriptorA, std::uint32_t descriptorB)
{
    GeneratorCurve c;
    // Both keys hold the same value, so the curve is constant from time 0 to 1.
    c.keys = {GeneratorKey{value, 0.0f, 0.0f, 6}, GeneratorKey{value, 0.0f, 1.0f, 10}};
    c.descriptorA = descriptorA;
    c.descriptorB = descriptorB;
    return c;
}

Bytes MakeGeneratorPayload(const Generator& g)
{
    // Drops the head bits from 20 up, so that flags mixed into the version cannot pass for a newer
    // one in the comparisons below.
    const std::uint32_t v = g.version & 0xFFFFF;
    const bool s = v >= 7;  // versions with skipped words
    ByteWriter w;
    // Writes the words unconditionally; callers use it directly where the surrounding version test
    // already decides. SkipV7 is for words that exist only from version 7.
    const auto Skip = [&](unsigned n = 1) {
        for (unsigned i = 0; i < n; ++i)
            w.U32(g.skip);
    };
    const auto SkipV7 = [&] {
        if (s)
            Skip();
    };
    // One word carries the version and the reference bits: version 32 with a mesh reference is
    // 0x40000020.
    w.U32(g.version | g.headExtra | (g.materialRef ? 0x80000000u : 0u) | (g.meshRef ? 0x40000000u : 0u));
    if (HasRenderWord(g)) {
        w.U32(g.renderFlags);
        // The default material adds 13 words here: the packed word and twelve shader floats.
        if (g.renderFlags & 0x1) {
            w.U32(g.packedRender);
            WriteFloats(w, g.shaderParams.data(), g.shaderParams.size());
        }
    }
    SkipV7();
    if (v >= 2) {
        w.U32(g.angleSetCount < 0 ? std::uint32_t(g.angleSets.size()) : std::uint32_t(g.angleSetCount));
        for (const auto& a : g.angleSets)
            WriteFloats(w, a.data(), a.size());
    }
    SkipV7();
    WriteCurve(w, g.sizeA);
    SkipV7();
    WriteCurve(w, g.sizeB);
    if (v >= 10)
        WriteFloats(w, g.params.data(), g.params.size());
    if (v >= 9)
        w.F32(g.forceScaleA).F32(g.forceScaleB).F32(g.pivotX).F32(g.pivotY);
    if (v >= 24)
        w.F32(g.forceWeight).F32(g.forceDamping);
    if (v >= 23)
        for (const GeneratorLod& l : g.lod) {
            w.U32(l.flags).F32(l.distance);
            WriteFloats(w, l.factors.data(), l.factors.size());
        }
    if (v >= 13)
        WriteFloats(w, g.light.data(), g.light.size());
    SkipV7();
    WriteCurve(w, g.colorA);
    SkipV7();
    WriteCurve(w, g.colorB);
    if (v >= 14) {
        WriteCurve(w, g.intensityA);
        WriteCurve(w, g.intensityB);
    }
    SkipV7();
    WriteCurve(w, g.alphaA);
    SkipV7();
    WriteCurve(w, g.alphaB);
    SkipV7();
    WriteCurve(w, g.direction);
    SkipV7();
    if (s) {
        w.U32(g.velocityMarker);
        // The marker value 0xFFFFFFFF is followed by one extra word; leaving it out would shift
        // velocityA and everything after it.
        if (g.velocityMarker == 0xFFFFFFFFu)
            Skip();
    }
    WriteCurve(w, g.velocityA);
    SkipV7();
    WriteCurve(w, g.velocityB);
    SkipV7();
    if (v >= 5) {
        WriteCurve(w, g.accelA);
        SkipV7();
        WriteCurve(w, g.accelB);
        SkipV7();
    }
    // From version 7 this directly follows the skip that closes the acceleration block, so two
    // skipped words stand in a row. Both are needed.
    SkipV7();
    // Each axis takes 32 bytes, or 40 from version 7 with its two skipped words.
    for (const auto& axis : g.axisBlock) {
        WriteFloats(w, axis.data(), axis.size());
        if (s)
            Skip(2);
    }
    WriteCurve(w, g.spinA);
    SkipV7();
    WriteCurve(w, g.spinB);
    SkipV7();
    WriteCurve(w, g.vectorE);
    SkipV7();
    if (v >= 3)
        for (float f : g.spinCentre) {
            w.F32(f);
            SkipV7();
        }
    if (v >= 4) {
        SkipV7();
        // Four curves without keys: each is a zero count and two zero descriptors, 12 bytes.
        for (int i = 0; i < 4; ++i)
            WriteCurve(w, GeneratorCurve{});
        Skip(2);
        SkipV7();
    }
    w.F32(g.radiusMin).F32(g.radiusMax).U32(g.shape);
    SkipV7();
    w.S32(g.capacity).F32(g.lifeMin).F32(g.lifeMax);
    SkipV7();
    w.F32(g.delayMin).F32(g.delayMax).U32(g.rate);
    if (v >= 15)
        w.U32(g.burstMax);
    w.U32(g.flags);
    if (v >= 20)
        w.U32(g.flags2);
    if (v >= 21)
        w.F32(g.maxDistanceSq);
    if (v >= 32)
        w.U32(g.importance);
    SkipV7();
    if (v >= 6) {
        w.U32(g.childCount < 0 ? std::uint32_t(g.children.size()) : std::uint32_t(g.childCount));
        SkipV7();
        for (const GeneratorChild& c : g.children) {
            if (v >= 16)
                w.U32(c.flags);
            if (v >= 22)
                w.F32(c.time);
            if (v >= 26)
                w.F32(c.speedScale);
            WriteCurve(w, c.rateA);
            WriteCurve(w, c.rateB);
        }
        Skip();
        // Children are written in two passes: first the rates of all of them, then, after one
        // skipped word, their keys. Merging the loops would change the layout. A child's key lives
        // here in the payload and does not enter the reference table; when present is 0 the key
        // word is left out.
        for (const GeneratorChild& c : g.children) {
            SkipV7();
            w.U32(c.present);
            if (c.present)
                w.U32(c.key);
            SkipV7();
        }
    }
    if (v >= 8)
        w.F32(g.drag);
    if (v >= 15)
        WriteFloats(w, g.bounce.data(), g.bounce.size());
    if (v >= 17)
        w.U32(g.maxBounces);
    if (v >= 25)
        w.F32(g.collideExtend);
    if (v >= 30)
        w.F32(g.settleAccel);
    // The fields stand in stream order, not in order of the version that brought them: those of
    // version 19 come before those of version 18. Don't sort these tests.
    if (v >= 19) {
        w.U32(g.atlas[0]).U32(g.atlas[1]).U32(g.atlas[2]).F32(g.framePeriodMin);
        if (v >= 25)
            w.F32(g.framePeriodMax);
    }
    if (v >= 18) {
        w.F32(g.viewMargin);
        WriteFloats(w, g.vec4.data(), g.vec4.size());
        w.U32(g.viewMask);
    }
    if (v >= 27)
        w.U32(g.forceMask);
    if (v >= 28)
        Skip(2);
    if (v >= 6)
        Skip();
    return w.Take();
}

std::vector<std::uint32_t> GeneratorReferenceTable(const Generator& g, const GeneratorReferences& r)
{
    std::vector<std::uint32_t> keys;
    // In this mode the head's material and mesh bits add no key, even when set. A texture whose
    // flag is clear leaves no gap: with flags 0x201 the normal map is the first key.
    if (DefaultMaterialMode(g)) {
        if (g.renderFlags & 0x100)
            keys.push_back(r.colorTexture);
        if (g.renderFlags & 0x200)
            keys.push_back(r.normalTexture);
        return keys;
    }
    if (g.materialRef)
        keys.push_back(r.material);
    if (g.meshRef)
        keys.push_back(r.mesh);
    return keys;
}

Bytes MakeGeneratorEntry(const Generator& g, const GeneratorReferences& r)
{
    EntryOptions options;
    options.references = GeneratorReferenceTable(g, r);
    return MakeEntry(MakeGeneratorPayload(g), options);
}

Bytes MakeLightRecord(const Light& l)
{
    ByteWriter w;
    const unsigned v = l.version;
    w.U8(l.kind).U8(l.version).U16(l.flags);
    if (v == 5)
        w.U16(l.extraWord);
    w.U8(l.group).U32(l.colour).F32(l.intensity);
    // The shadow distance depends on both flags; 0x4000 without 0x800 stores nothing.
    if (v >= 1 && (l.flags & 0x800)) {
        w.F32(l.shadowParam);
        if (v >= 2 && (l.flags & 0x4000))
            w.U16(l.shadowDistance);
    }
    // Kinds 1 and 4 store the range end and start, kind 2 adds the two angles, and other kinds
    // store none of these.
    const int fields = (l.kind == 1 || l.kind == 4) ? 2 : l.kind == 2 ? 4 : 0;
    const float values[4] = {l.rangeEnd, l.rangeStart, l.innerAngle, l.outerAngle};
    for (int i = 0; i < fields; ++i) {
        // Version 0 takes the raw 16-bit halves, so the float fields have no effect there.
        if (v == 0)
            w.U16(l.halves[std::size_t(i)]);
        else
            w.F32(values[i]);
        // The bounds range sits between range end and range start, and so is written only for
        // kinds that have ranges.
        if (i == 0 && v >= 7)
            w.F32(l.boundsRange);
    }
    if (v >= 5)
        w.F32(l.shadowFadeStart).F32(l.shadowFadeEnd).U32(0).U32(0).F32(l.fadeStart).F32(l.fadeEnd);
    if (v >= 10) {
        w.U32(l.dayKeyMask);
        // All sixteen keys are written whatever the mask says, which keeps the block's size fixed:
        // 48 bytes a key in version 10, 72 in later ones.
        for (const LightDayKey& k : l.dayKeys) {
            w.F32(k.intensity).F32(k.rangeStart).F32(k.rangeEnd).F32(k.boundsRange);
            if (v == 10)
                WriteFloats(w, k.rows.data() + 3, 3);
            else
                WriteFloats(w, k.rows.data(), 9);
            WriteFloats(w, k.colour.data(), 4);
            w.U32(k.flags);
        }
    }
    if (v >= 8)
        w.U16(l.shadowMapParam);
    if (v >= 4 && l.kind == 4) {
        for (std::uint32_t word : l.holder)
            w.U32(word);
        if (v >= 9)
            w.S32(l.cubeMapParam);
    }
    // Tests for exactly 13, as the extra word above tests for exactly 5; neither carries over to
    // other versions.
    if (v == 13)
        w.F32(l.auxFactor);
    return w.Take();
}

std::vector<std::uint32_t> LightReferenceTable(const Light& l)
{
    std::vector<std::uint32_t> keys;
    // The version alone decides, not the kind: a version 13 light of kind 1 still gives three
    // keys. The cube map stands first although version 3 has only the curve.
    if (l.version >= 4)
        keys.push_back(l.cubeMapKey);
    if (l.version >= 3)
        keys.push_back(l.curveKey);
    if (l.version >= 8)
        keys.push_back(l.linkedKey);
    return keys;
}


Bytes MakeEmitterDescBytes(const EmitterDesc& d)
{
    const std::uint32_t v = d.version;
    ByteWriter w;
    auto floats = [&w](const float* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            w.F32(p[i]);
    };
    // Interleaves the two arrays: key 0, its variance, key 1, its variance, and so on.
    auto pairs = [&w](const std::array<float, 4>& keys, const std::array<float, 4>& variances) {
        for (std::size_t i = 0; i < 4; ++i)
            w.F32(keys[i]).F32(variances[i]);
    };
    w.U32(v).U8(d.continuous).U8(d.paramA);
    if (v < 7)
        w.U8(0);
    w.U16(d.paramB);
    // The emission rate has three forms: below version 3 a whole number (15.7 becomes 15), up to
    // version 6 a float here, and from version 7 a float further down, beside the burst fields.
    if (v < 3)
        w.U16(static_cast<std::uint16_t>(d.emissionRate));
    else if (v < 7)
        w.F32(d.emissionRate);
    w.U16(d.maxParticles);
    if (v >= 1) {
        w.U8(d.shape);
        floats(d.extents.data(), 4);
    } else {
        // Version 0 has thirteen filler bytes in place of the shape and its extents.
        for (int i = 0; i < 13; ++i)
            w.U8(0xAB);
    }
    w.U32(d.flagsA);
    if (v >= 5)
        w.U32(0).U32(d.flagsB);
    w.U8(d.easingLow);
    if (v >= 4)
        w.U8(d.easingHigh);
    floats(d.motion.data(), d.motion.size());
    floats(d.wind.data(), 3);
    floats(d.windNoise.data(), 3);
    if (v >= 1)
        w.F32(d.radialAccel).F32(d.radialAccelVar);
    // Before version 5 the spin bit travels as bit 2 of flags A.
    const bool spin = v >= 5 ? (d.flagsB & 0x20) != 0 : (d.flagsA & 0x4) != 0;
    // From version 5 only flagsB decides: setting 0x4 in flagsA then writes no spin block.
    if (spin) {
        w.U8(d.axisByte);
        floats(d.spin.data(), d.spin.size());
        if (v >= 6)
            floats(d.spinKeyTimes.data(), 2);
        pairs(d.spinKeys, d.spinKeyVar);
    }
    if (v >= 1) {
        w.F32(d.paramE);
        if (v >= 7)
            w.F32(d.paramF).F32(d.emissionRate).F32(d.burstPeriod).F32(d.burstDuration);
        floats(d.paramsG.data(), 3);
    }
    // The counts don't limit what follows: four colour keys and four size keys are written even
    // when the counts say 1.
    w.U8(d.colorKeyCount).U8(d.sizeKeyCount);
    floats(d.colorKeyTimes.data(), 2);
    for (const auto& key : d.colorKeys)
        floats(key.data(), 8);
    floats(d.sizeKeyTimes.data(), 2);
    pairs(d.sizeX, d.sizeXVar);
    // The default flagsA has bit 0x2 set, so a fixture that changes sizeY must also clear that bit
    // for it to be stored.
    if (!(d.flagsA & 0x2))
        pairs(d.sizeY, d.sizeYVar);
    w.U8(d.particleKind);
    return w.Take();
}

Bytes MakeEffectListPayload(const EffectList& list)
{
    ByteWriter w;
    const std::uint32_t v = list.version;
    w.U32(v).U16(list.flags);
    w.U8(std::uint8_t(list.storedCount >= 0 ? list.storedCount : std::int64_t(list.elements.size())));
    for (const EffectElement& e : list.elements) {
        w.U32(e.kind).U32(e.tag);
        // The two placements differ in size, 64 bytes for the matrix and 24 for position and
        // direction, so only the one belonging to the version may be written.
        if (v >= 4) {
            for (float f : e.matrix)
                w.F32(f);
        } else {
            for (float f : e.position)
                w.F32(f);
            for (float f : e.direction)
                w.F32(f);
        }
        for (float f : e.scale)
            w.F32(f);
        if (v >= 1)
            w.U8(e.autoStart).U32(e.startMask).U32(e.stopMask);
        if (v >= 3)
            w.U32(std::uint32_t(e.param));
        // Kind 3 adds nothing to the common fields. An embedded emitter or light goes by its own
        // version field, not by the list's.
        if (e.kind == 1) {
            w.Raw(MakeEmitterDescBytes(e.emitter));
        } else if (e.kind == 2) {
            w.Raw(MakeLightRecord(e.light));
        } else if (e.kind == 4) {
            const Trail& t = e.trail;
            w.U32(t.colorStart).U32(t.colorEnd).F32(t.width).F32(t.lifetime);
            if (v >= 7)
                w.F32(t.rate);
            w.U8(std::uint8_t(t.storedLinkCount >= 0 ? t.storedLinkCount : std::int64_t(t.linkTags.size())));
            for (std::uint32_t ulTag : t.linkTags)
                w.U32(ulTag);
            // Both forms take two bytes, so the floats after them keep their offset.
            if (v >= 6)
                w.U8(t.flags).U8(t.smoothing);
            else
                w.U16(t.oldFlags);
            w.F32(t.stopRate).F32(t.spread);
        }
    }
    return w.Take();
}

std::vector<std::uint32_t> EffectListReferenceTable(const EffectList& list)
{
    std::vector<std::uint32_t> keys;
    // Keys carry no element number, so their order and number tie them to the elements: an
    // emitter, a version 13 light and a trail give 1 + 3 + 1 = 5 keys. Unset keys still take their
    // place.
    for (const EffectElement& e : list.elements) {
        if (e.kind == 1) {
            keys.push_back(e.emitter.resource);
        } else if (e.kind == 2) {
            const auto v = LightReferenceTable(e.light);
            keys.insert(keys.end(), v.begin(), v.end());
        } else if (e.kind == 4) {
            keys.push_back(e.trail.material);
        }
    }
    return keys;
}

Bytes MakeEffectListEntry(const EffectList& list)
{
    EntryOptions options;
    options.references = EffectListReferenceTable(list);
    // Set regardless of the keys, since a list with only kind 3 elements gathers none.
    options.forceReferenceTable = true;
    return MakeEntry(MakeEffectListPayload(list), options);
}

}  // namespace KovaTools
