/*
 * Writes a view settings record by walking one fixed sequence of fields, each step gated by the
 * versions that store it. Words without a member in the record are filled by Zeros, which keeps
 * the later fields at their offsets. The sequence is stream order, not version order, so a new
 * field belongs at its place in the stream. At version 0 just the first 18 bytes remain: version,
 * group mask and the blur widths and taps.
 */
#include "tools/lib/view_settings_writer.h"

namespace KovaTools {

namespace {

constexpr std::uint32_t kNewest = 26;

// Taking the version test as an argument keeps each gap to one line in the sequence; a false test
// writes nothing.
void Zeros(ByteWriter& w, bool present, unsigned bytes)
{
    for (unsigned i = 0; present && i < bytes; ++i)
        w.U8(0);
}

}  // namespace

Bytes ViewSettingsPayload(const ViewSettingsRecord& r)
{
    // Later versions than the newest keep its layout here.
    const std::uint32_t v = r.version > kNewest ? kNewest : r.version;
    ByteWriter w;
    // The version goes out unclamped while v picks the layout: 30 is written as 30, followed by
    // the fields of 26.
    w.U32(r.version).U32(r.groupMask);
    if (v >= 6)
        w.U32(r.enabledGroups);
    if (v >= 10)
        w.U32(r.flags);
    w.F32(r.blurWidthX).F32(r.blurWidthY).U8(r.blurTapsX).U8(r.blurTapsY);
    Zeros(w, v >= 9, 4);
    if (v >= 11)
        w.U32(r.blurRegion);
    Zeros(w, v >= 2, 4);
    Zeros(w, v >= 3, 4);
    Zeros(w, v >= 4, 1);
    if (v >= 4)
        w.F32(r.nearBlurAmount).F32(r.farBlurAmount).F32(r.farBlurEnd);
    Zeros(w, v >= 5, 4);
    Zeros(w, v >= 11, 8);
    Zeros(w, v >= 12, 4);
    if (v >= 12)
        w.F32(r.dofScale);
    Zeros(w, v >= 16, 4);
    Zeros(w, v >= 17, 4);
    Zeros(w, v >= 1, 32);
    // This word has an upper limit as well: version 26 drops it, moving what follows 4 bytes
    // forward.
    Zeros(w, v >= 1 && v <= 25, 4);
    if (v >= 8)
        for (float f : r.colorCurves)
            w.F32(f);
    if (v >= 14)
        for (float f : r.saturation)
            w.F32(f);
    if (v >= 18)
        w.U32(r.remapRegion);
    Zeros(w, v >= 7, 4);
    if (v >= 7)
        w.F32(r.nearBlurStart).F32(r.nearBlurEnd).F32(r.farBlurStart);
    if (v >= 8)
        w.F32(r.blurBorder);
    if (v >= 11)
        w.F32(r.dofBlurWidth);
    if (v >= 13)
        w.F32(r.zoomCentreX).F32(r.zoomCentreY).F32(r.zoomStrength);
    Zeros(w, v >= 15, 12);
    Zeros(w, v >= 20, 4);
    if (v >= 19)
        w.F32(r.godRayStrength).F32(r.godRayThreshold).F32(r.sunDistance);
    // The zero word sits between two stored floats, so the group is 16 bytes for three members.
    if (v >= 21)
        w.F32(r.bloomThreshold2).F32(r.glareWidth).U32(0).F32(r.bloomIntensity2);
    if (v >= 22)
        w.F32(r.distortionScaleX).F32(r.distortionScaleY).F32(r.motionBlurAmount).F32(r.distortionValue);
    if (v >= 23)
        w.F32(r.distortionFadeStart).F32(r.distortionFadeEnd);
    // Ten floats, 40 bytes, end the newest layout.
    if (v >= 26) {
        for (float f : r.bloom0)
            w.F32(f);
        for (float f : r.bloom1)
            w.F32(f);
        w.F32(r.bloomSaturation2).F32(r.bloomContrast2);
    }
    return w.Take();
}

Bytes MakeViewSettings(const ViewSettingsRecord& record)
{
    return MakeEntry(ViewSettingsPayload(record));
}

}  // namespace KovaTools
