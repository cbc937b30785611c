/*
 * Encodes animation data and wraps it into resource entries. The curve functions turn keys or
 * samples into the data block of a channel, and the payload writer copies those blocks behind
 * track and channel headers without checking them against the channel's format number. Rotations
 * are packed in two steps: a quaternion is first reduced to three quantised components, then laid
 * out in 64 bits as a key or as a per-frame sample, and both steps must use the same precision.
 * Sets, lists, linked records and banks keep the keys they name in the entry's reference table,
 * matched by order.
 */
#include "tools/lib/animation_writer.h"

#include <cmath>

namespace KovaTools {

namespace {

// Each scale times its largest magnitude, 65535 or 524287, gives about 0.7071. That is 1/√2, the
// most a component of a unit quaternion can reach when another one is at least as large.
constexpr float kKeyScale = 1.0789758e-05f;
constexpr float kFrameScale = 1.3487017e-06f;

int StoredTangents(const HermiteKeySpec& k)
{
    return (k.inMode == 0 ? 1 : 0) + (k.outMode == 0 ? 1 : 0);
}

int SizeClass(const HermiteKeySpec& k)
{
    // An explicit class may differ from the number of stored tangents, and 3 can be had only this
    // way. HermiteCurve pads or drops tangents to match.
    return k.sizeClass >= 0 ? (k.sizeClass & 3) : StoredTangents(k);
}

}  // namespace

Bytes HermiteCurve(const std::vector<HermiteKeySpec>& keys)
{
    ByteWriter w;
    int previous = 0;
    for (const HermiteKeySpec& k : keys) {
        const int size = SizeClass(k);
        // A key takes 7 bytes plus 4 per unit of its size class, so the low two bits give the
        // length of the key before it, 0 for the first. A first key with a stored in tangent and a
        // linear out mode has size 1 and head byte 0x24.
        w.U8(static_cast<std::uint8_t>((previous & 3) | (size << 2) | ((k.outMode & 3) << 4) | ((k.inMode & 3) << 6)));
        w.U16(k.frame).F32(k.value);
        int written = 0;
        // The in tangent comes first, so with a size class of 1 and both tangents stored, the out
        // tangent is the one left out.
        if (k.inMode == 0 && written < size) {
            w.F32(k.inTangent);
            ++written;
        }
        if (k.outMode == 0 && written < size) {
            w.F32(k.outTangent);
            ++written;
        }
        // Zeros fill the key up to the length that its size bits promise.
        for (; written < size; ++written)
            w.F32(0.0f);
        previous = size;
    }
    return w.Take();
}

Bytes ScalarFrames(const std::vector<float>& samples)
{
    ByteWriter w;
    for (float f : samples)
        w.F32(f);
    return w.Take();
}

Bytes VectorFrames(const std::vector<Vec3>& samples)
{
    ByteWriter w;
    for (const Vec3& v : samples)
        w.F32(v[0]).F32(v[1]).F32(v[2]);
    return w.Take();
}

Bytes RotationFrames(const std::vector<Quat>& samples)
{
    ByteWriter w;
    for (const Quat& q : samples)
        w.F32(q[0]).F32(q[1]).F32(q[2]).F32(q[3]);
    return w.Take();
}

Bytes ScalarConstant(float value)
{
    // A constant has the same bytes as a one-sample frame block; the channel's format number is
    // what tells them apart.
    return ScalarFrames({value});
}

Bytes VectorConstant(const Vec3& value)
{
    return VectorFrames({value});
}

Bytes RotationConstant(const Quat& value)
{
    return RotationFrames({value});
}

Bytes ScalarKeys(const std::vector<std::pair<std::uint16_t, float>>& keys)
{
    ByteWriter w;
    // The zero half-word puts the value 4 bytes into the key, which makes each key 8 bytes long.
    for (const auto& [frame, value] : keys)
        w.U16(frame).U16(0).F32(value);
    return w.Take();
}

Bytes VectorKeys(const std::vector<std::pair<std::uint16_t, Vec3>>& keys)
{
    ByteWriter w;
    for (const auto& [frame, v] : keys)
        w.U16(frame).U16(0).F32(v[0]).F32(v[1]).F32(v[2]);
    return w.Take();
}

PackedRotation PackRotation(const Quat& q, bool perFrame)
{
    PackedRotation r;
    std::uint8_t largest = 0;
    // The comparison is strict, so on a tie the lower index is left out.
    for (std::uint8_t i = 1; i < 4; ++i)
        if (std::fabs(q[i]) > std::fabs(q[largest]))
            largest = i;
    // A quaternion and its negative are the same rotation. Making the omitted component
    // non-negative lets it be recovered from the other three as a positive square root, without a
    // sign bit.
    const float flip = q[largest] < 0.0f ? -1.0f : 1.0f;
    const float scale = perFrame ? kFrameScale : kKeyScale;
    const std::uint32_t limit = perFrame ? 0x7FFFFu : 0xFFFFu;
    r.index = largest;
    int slot = 0;
    for (std::uint8_t i = 0; i < 4; ++i) {
        if (i == largest)
            continue;
        const float v = q[i] * flip;
        // The sign is kept apart from the magnitude. For (0.5, 0.5, 0.5, -0.5) in keyed form,
        // index 0 is left out, each magnitude is 46340 and only the last sign is set.
        const double m = std::round(std::fabs(v) / scale);
        r.sign[slot] = v < 0.0f;
        // Rounding, or input that is not quite of unit length, can pass the limit; without the
        // clamp the masks in the packers would wrap the value to a small one.
        r.magnitude[slot] = m > limit ? limit : static_cast<std::uint32_t>(m);
        ++slot;
    }
    return r;
}

Bytes PackedKey(std::uint16_t frame, const PackedRotation& r)
{
    const std::uint32_t a = r.magnitude[0] & 0xFFFFu, b = r.magnitude[1] & 0xFFFFu, c = r.magnitude[2] & 0xFFFFu;
    // From the top bit down: 11 bits of frame, 2 of index, then a sign and 16 bits for each
    // component, 64 in all. The second magnitude straddles the words, with its top bit here.
    // Frames have to stay at or below 2047, as 2048 would be masked to 0.
    const std::uint32_t w0 = (std::uint32_t(frame & 0x7FFu) << 21) | (std::uint32_t(r.index & 3u) << 19) |
                             (std::uint32_t(r.sign[0]) << 18) | (a << 2) | (std::uint32_t(r.sign[1]) << 1) | (b >> 15);
    const std::uint32_t w1 = ((b & 0x7FFFu) << 17) | (std::uint32_t(r.sign[2]) << 16) | c;
    return ByteWriter().U32(w0).U32(w1).Take();
}

Bytes PackedSample(const PackedRotation& r)
{
    const std::uint32_t a = r.magnitude[0] & 0x7FFFFu, b = r.magnitude[1] & 0x7FFFFu, c = r.magnitude[2] & 0x7FFFFu;
    // With no frame number each component gets 19 bits, and the top two bits stay zero. The second
    // magnitude is split 7 to 12 between the words. A sample's place in the block is its frame.
    const std::uint32_t w0 = (std::uint32_t(r.index & 3u) << 28) | (std::uint32_t(r.sign[0]) << 27) | (a << 8) |
                             (std::uint32_t(r.sign[1]) << 7) | (b >> 12);
    const std::uint32_t w1 = ((b & 0xFFFu) << 20) | (std::uint32_t(r.sign[2]) << 19) | c;
    return ByteWriter().U32(w0).U32(w1).Take();
}

Bytes PackedKeys(const std::vector<std::pair<std::uint16_t, Quat>>& keys)
{
    ByteWriter w;
    // PackRotation has to be called with perFrame false here, since PackedKey keeps 16 bits of
    // each magnitude.
    for (const auto& [frame, q] : keys)
        w.Raw(PackedKey(frame, PackRotation(q, false)));
    return w.Take();
}

Bytes PackedFrames(const std::vector<Quat>& samples)
{
    ByteWriter w;
    for (const Quat& q : samples)
        w.Raw(PackedSample(PackRotation(q, true)));
    return w.Take();
}

Bytes AnimationPayload(const Animation& a)
{
    ByteWriter w;
    w.U8(a.flags).U8(static_cast<std::uint8_t>(a.tracks.size())).U16(a.frameCount);
    const bool extended = (a.flags & 0x04) != 0;
    if (extended)
        w.F32(a.rate).U32(a.extension);
    for (const AnimTrack& t : a.tracks) {
        w.U32(t.id).U8(t.kind).U8(static_cast<std::uint8_t>(t.channels.size()));
        // The data length is stored in 16 bits, so a channel's block must stay below 65536 bytes.
        for (const AnimChannel& c : t.channels)
            w.U32(c.code).U16(c.format).U16(static_cast<std::uint16_t>(c.data.size())).Raw(c.data);
    }
    // The two optional lists need both the flag and their extension bit, because without the flag
    // the extension word itself is not written. The sixteen matrix floats follow even when there
    // are no entries.
    if (extended && (a.extension & 0x04)) {
        w.U16(static_cast<std::uint16_t>(a.matrixEntries.size()));
        for (const auto& [key, value] : a.matrixEntries)
            w.U32(key).U16(value);
        for (float f : a.matrix)
            w.F32(f);
    }
    if (extended && (a.extension & 0x08)) {
        w.U16(a.pairValue).F32(a.pairFloat).U16(static_cast<std::uint16_t>(a.pairs.size()));
        for (const auto& [first, second] : a.pairs)
            w.U32(first).U32(second);
    }
    return w.Take();
}

Bytes AnimationEntry(const Animation& a)
{
    EntryOptions o;
    o.references = a.references;
    return MakeEntry(AnimationPayload(a), o);
}

Bytes AnimSetEntryBytes(const AnimSet& s)
{
    ByteWriter w;
    w.U8(static_cast<std::uint8_t>(s.entries.size())).U8(s.setByte).U16(0).U32(0).U32(s.maskLow).U32(s.maskHigh);
    EntryOptions o;
    o.forceReferenceTable = true;
    for (const AnimSetEntry& e : s.entries) {
        w.U8(e.repeat).U8(e.value).U8(e.next).U8(0);
        // The key is not in the payload; entry i belongs to reference i, so both are added in the
        // same pass.
        o.references.push_back(e.animationKey);
    }
    return MakeEntry(w.Data(), o);
}

Bytes AnimListEntryBytes(const AnimList& l)
{
    ByteWriter w;
    // The payload stays at 4 bytes however many sets there are, as the set keys go to the table.
    w.U8(static_cast<std::uint8_t>(l.setKeys.size())).U8(l.listByte).U16(l.value);
    EntryOptions o;
    o.forceReferenceTable = true;
    o.references = l.setKeys;
    return MakeEntry(w.Data(), o);
}

Bytes RefPairEntryBytes(std::uint16_t value, std::uint32_t firstKey, std::uint32_t secondKey)
{
    ByteWriter w;
    w.U16(value).U32(0).U32(0).U32(0);
    EntryOptions o;
    o.references = {firstKey, secondKey};
    return MakeEntry(w.Data(), o);
}

namespace {

void WriteBankNode(ByteWriter& w, const BankNode& node, std::vector<std::uint32_t>* references, std::uint16_t* lists)
{
    // An explicit stack: test trees may be as deep as the reader must bear.
    struct Level {
        const BankNode* node;
        std::size_t next;
    };
    auto head = [&](const BankNode& n) {
        // A node is written before its children, and the child count at the end of its head is
        // what lets the tree be rebuilt from the flat sequence. A root with children A and B,
        // where A has a child A1, comes out as root, A, A1, B.
        w.U8(n.kind).U8(n.value);
        if (n.kind == 1 || n.kind == 3 || n.kind == 4)
            w.Str(n.name);
        if (n.kind == 3 || n.kind == 4)
            w.U8(n.second);
        if (n.kind == 2) {
            references->push_back(n.listKey);
            ++*lists;
        }
        w.U8(static_cast<std::uint8_t>(n.children.size()));
    };
    std::vector<Level> stack;
    head(node);
    stack.push_back({&node, 0});
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.next >= top.node->children.size()) {
            stack.pop_back();
            continue;
        }
        // The index is advanced before the push below, because push_back may move the stack and
        // leave top dangling. The child itself lives in the tree and is not affected.
        const BankNode& child = top.node->children[top.next++];
        head(child);
        stack.push_back({&child, 0});
    }
}

}  // namespace

Bytes BankPayload(const Bank& bank, std::vector<std::uint32_t>* references)
{
    // The body is built first because the header in front of it holds the number of list nodes,
    // known only after the tree has been walked.
    ByteWriter body;
    std::uint16_t lists = 0;
    if (bank.tree) {
        body.U8(static_cast<std::uint8_t>(bank.groups.size()));
        for (const BankNameGroup& g : bank.groups) {
            body.Str(g.name).U8(static_cast<std::uint8_t>(g.names.size()));
            for (const std::string& n : g.names)
                body.Str(n);
        }
        WriteBankNode(body, bank.root, references, &lists);
    } else {
        references->insert(references->end(), bank.listKeys.begin(), bank.listKeys.end());
    }
    ByteWriter w;
    // In tree form the first byte is 0 and the list nodes are counted in the 16-bit field; in flat
    // form the first byte counts the keys, that field is 0 and no body follows.
    w.U8(bank.tree ? 0 : static_cast<std::uint8_t>(bank.listKeys.size())).U16(lists).U8(bank.tree ? 0x80 : 0);
    w.Raw(body.Data());
    return w.Take();
}

Bytes BankEntryBytes(const Bank& bank)
{
    EntryOptions o;
    o.forceReferenceTable = true;
    const Bytes payload = BankPayload(bank, &o.references);
    return MakeEntry(payload, o);
}

}  // namespace KovaTools
