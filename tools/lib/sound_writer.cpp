/*
 * Encodes samples as PCM, IMA ADPCM or Ogg Vorbis, and lays out ADPCM files, MTT files and sound
 * resources from parts the caller supplies. Each writer works on its own and returns the finished
 * bytes. WriteImaAdpcm computes its codes by tracking the decoder's state for each channel, while
 * WriteAdpcm only packs given codes and states. Some header fields can be overridden, which
 * changes the header and not the data behind it.
 */
#include "tools/lib/sound_writer.h"

#include <vorbis/vorbisenc.h>

#include <cstdlib>
#include <cstring>

namespace KovaTools {

namespace {

// Indexed by ImaChannel::index, 0 to 88; the steps grow by roughly a tenth each time, so the index
// moves on a logarithmic scale.
const int kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the magnitude without its sign: small differences shrink the step slowly, large ones
// enlarge it quickly.
const int kImaIndexChange[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// Encoder state of one channel, kept equal to what a decoder has after the same codes. Each code
// depends on the ones before it, so samples must be passed in stream order, once each.
struct ImaChannel {
    int predictor = 0;
    int index = 0;

    // Returns a 4-bit code, sign in bit 3 and magnitude below. From the initial state a sample of
    // 10 meets step 7: the magnitude is 40 / 7 = 5, the difference 7 x 11 >> 3 = 9, so the
    // predictor becomes 9, the index 4 and the code 5.
    std::uint8_t Encode(int sample)
    {
        const int step = kImaSteps[index];
        int delta = sample - predictor;
        std::uint8_t code = 0;
        if (delta < 0) {
            code = 8;
            delta = -delta;
        }
        // The magnitude whose reconstruction (2m + 1) x step / 8 is nearest.
        int magnitude = (delta * 4) / step;
        // Three bits hold the magnitude. A larger jump is cut to 7 and made up over the next
        // samples while the step grows.
        magnitude = magnitude > 7 ? 7 : magnitude;
        code |= static_cast<std::uint8_t>(magnitude);
        // Follow the decoder exactly so that both stay in step.
        const int diff = (step * (2 * magnitude + 1)) >> 3;
        predictor += code & 8 ? -diff : diff;
        predictor = predictor < -32768 ? -32768 : predictor > 32767 ? 32767 : predictor;
        // A small magnitude at index 0 would lead to -1, so the clamp that follows keeps the next
        // table access in range.
        index += kImaIndexChange[magnitude];
        index = index < 0 ? 0 : index > 88 ? 88 : index;
        return code;
    }
};

// Writes one channel's state in one of two layouts that share their first four words. The form
// that is not predictive is 52 bytes long: those four words, four zero words and five more.
void PutState(ByteWriter& w, const AdpcmChannelState& s, bool predictive)
{
    w.U32(0).S32(s.y).S32(s.sez1).S32(predictive ? s.sez2 : 0);
    if (predictive) {
        w.U16(static_cast<std::uint16_t>(s.a1)).U16(static_cast<std::uint16_t>(s.a2)).U32(0);
        for (std::int16_t b : s.b)
            w.U16(static_cast<std::uint16_t>(b));
        w.U16(static_cast<std::uint16_t>(s.sr1)).U16(static_cast<std::uint16_t>(s.sr2)).U32(0);
        for (std::int16_t dq : s.dq)
            w.U16(static_cast<std::uint16_t>(dq));
        w.U16(0);
    } else {
        for (int i = 0; i < 4; ++i)
            w.U32(0);
        w.S32(s.previousOutput).U32(0).S32(s.previousDifference).U32(0).U32(0);
    }
}

}  // namespace

Bytes WritePcm16(const std::vector<std::int16_t>& samples)
{
    ByteWriter w;
    // The cast keeps the bit pattern, so -1 is written as 0xFFFF.
    for (std::int16_t s : samples)
        w.U16(static_cast<std::uint16_t>(s));
    return w.Take();
}

// Takes interleaved samples and writes a header, up to ten raw frames and then two codes per byte.
// channels must be 1 or 2, since it is a divisor and there are two states.
Bytes WriteImaAdpcm(const std::vector<std::int16_t>& samples, unsigned channels, const ImaOptions& options)
{
    const std::size_t frames = samples.size() / channels;
    const std::size_t raw = frames < 10 ? frames : 10;
    ImaChannel state[2];
    for (unsigned c = 0; c < channels; ++c) {
        // The last raw frame is the starting predictor, so the first code is a difference from a
        // value stored exactly.
        state[c].predictor = raw ? samples[(raw - 1) * channels + c] : 0;
        // Start at the step of the last raw frames' slope.
        const int slope = raw > 1 ? std::abs(state[c].predictor - samples[(raw - 2) * channels + c]) : 0;
        // Picks the first step that is not below the slope: a slope of 20 stops at step 21, index
        // 11. The bound holds for slopes above the largest step.
        while (state[c].index < 88 && kImaSteps[state[c].index] < slope)
            ++state[c].index;
    }
    std::size_t coded = (frames - raw) * channels;
    // Codes go out in pairs, so an odd mono sample at the end is stored whole in the header. Of 15
    // mono frames 10 are raw, 4 are coded in 2 bytes and the last goes there; stereo frames are
    // pairs already.
    const bool finalSample = channels == 1 && coded % 2 == 1;
    if (finalSample)
        --coded;
    ByteWriter w;
    w.U8(options.version);
    for (int i = 0; i < 11; ++i)
        w.U8(0);
    // A stereoFlag of 0 or more replaces this byte only; the layout still follows channels.
    w.U8(static_cast<std::uint8_t>(options.stereoFlag >= 0 ? options.stereoFlag : channels == 2 ? 1 : 0));
    w.U8(0).U8(0).U8(0);
    w.U16(static_cast<std::uint16_t>(state[0].predictor)).U8(static_cast<std::uint8_t>(state[0].index)).U8(0);
    w.U16(static_cast<std::uint16_t>(channels == 2 ? state[1].predictor : 0))
        .U8(static_cast<std::uint8_t>(channels == 2 ? state[1].index : 0))
        .U8(0);
    w.U8(finalSample ? 1 : 0).U8(0);
    w.U16(static_cast<std::uint16_t>(finalSample ? samples.back() : 0));
    for (std::size_t i = 0; i < raw * channels; ++i)
        w.U16(static_cast<std::uint16_t>(samples[i]));
    const std::int16_t* p = samples.data() + raw * channels;
    for (std::size_t i = 0; i < coded; i += 2) {
        // Mono: two samples, high nibble first; stereo: one frame, left high.
        const std::uint8_t high = state[0].Encode(p[i]);
        // In mono this advances the same state as the call above, so the two must keep their order
        // and not be joined in one expression.
        const std::uint8_t low = state[channels == 2 ? 1 : 0].Encode(p[i + 1]);
        w.U8(static_cast<std::uint8_t>(high << 4 | low));
    }
    return w.Take();
}

// Fills 32-bit words from their most significant bit and then writes each word lowest byte first.
// The 4-bit codes 0xA and 0xB give the word 0xAB000000 and a size of 2, so the output is 0x00,
// 0xAB.
Bytes PackAdpcmCodes(const std::vector<std::uint8_t>& codes, unsigned bitsPerCode)
{
    // One byte more than the whole bytes the codes fill, even when they fit exactly; an empty list
    // still gives one byte.
    const std::size_t size = codes.size() * bitsPerCode / 8 + 1;
    std::vector<std::uint32_t> words((size + 3) / 4, 0);
    std::size_t bit = 0;
    for (std::uint8_t code : codes) {
        for (unsigned k = 0; k < bitsPerCode; ++k, ++bit) {
            if (code >> (bitsPerCode - 1 - k) & 1)
                words[bit / 32] |= 1u << (31 - bit % 32);
        }
    }
    // A last word cut short keeps its most significant bytes.
    Bytes out;
    for (std::size_t w = 0; w < words.size(); ++w) {
        // With a size of 9 the third word has 1 byte left, so k starts at 3 and only its top byte
        // is written.
        const std::size_t have = size - 4 * w < 4 ? size - 4 * w : 4;
        for (std::size_t k = 4 - have; k < 4; ++k)
            out.push_back(static_cast<std::uint8_t>(words[w] >> (8 * k)));
    }
    return out;
}

Bytes WriteAdpcm(const AdpcmFile& file)
{
    ByteWriter w;
    w.U32(0).U32(0);
    // back() needs a block to exist, hence the test for an empty list.
    const std::uint32_t lastCodes = file.blocks.empty() ? 0 : static_cast<std::uint32_t>(file.blocks.back().size());
    w.U32(file.version).U32(file.totalLength).U32(static_cast<std::uint32_t>(file.blocks.size())).U32(lastCodes);
    w.U32(file.codesPerBlock).U32(file.blocksPerGroup).U32(0).U32(file.stereoCoding).U32(0);
    w.U32(file.bitsPerCode).U32(file.mode).U32(file.channels);
    for (std::size_t b = 0; b < file.blocks.size(); ++b) {
        // Channel states go before the first block of each group: with 4 blocks per group, before
        // blocks 0, 4 and 8. Testing for 0 first avoids a division by zero and means no states at
        // all.
        if (file.blocksPerGroup && b % file.blocksPerGroup == 0) {
            const std::size_t g = b / file.blocksPerGroup;
            // Groups or channels without a given state get a default one, so a group always starts
            // with file.channels records.
            for (std::uint32_t c = 0; c < file.channels; ++c)
                PutState(w, g < file.groups.size() && c < file.groups[g].size() ? file.groups[g][c]
                                                                                  : AdpcmChannelState{},
                         file.mode == 1);
        }
        // Each block is packed separately and so starts on a byte boundary.
        w.Raw(PackAdpcmCodes(file.blocks[b], file.bitsPerCode));
    }
    return w.Take();
}

// The number of tracks comes from file.initial, and every chunk must hold at least that many
// parts, because their lengths are read by track number.
Bytes WriteMtt(const MttFile& file)
{
    const std::uint32_t tracks = static_cast<std::uint32_t>(file.initial.size());
    // Full size of a chunk with its two header words and length table: two tracks with parts of
    // 100 and 50 bytes give 8 + 8 + 150 = 166.
    auto chunkSize = [&](std::size_t c) {
        std::uint32_t size = 8 + 4 * tracks;
        for (const Bytes& part : file.chunks[c])
            size += static_cast<std::uint32_t>(part.size());
        return size;
    };
    std::uint32_t initialSize = 4 * tracks;
    for (const Bytes& part : file.initial)
        initialSize += static_cast<std::uint32_t>(part.size());
    ByteWriter w;
    w.U32(file.format).U32(0).U32(tracks);
    w.U32(static_cast<std::uint32_t>(file.chunkCount >= 0 ? file.chunkCount : file.chunks.size()));
    w.U32(static_cast<std::uint32_t>(file.chunkHeaderSize >= 0 ? file.chunkHeaderSize : 4 * tracks + 8));
    // Chunk sizes are announced one step ahead: the header holds the first chunk's, each chunk the
    // next one's, and the last chunk 0.
    w.U32(initialSize).U32(file.chunks.empty() ? 0 : chunkSize(0));
    for (std::uint32_t t = 0; t < tracks; ++t)
        w.U32(static_cast<std::uint32_t>(file.initial[t].size()) + (t == 0 ? file.initialLengthExcess : 0));
    for (const Bytes& part : file.initial)
        w.Raw(part);
    for (std::size_t c = 0; c < file.chunks.size(); ++c) {
        w.U32(file.chunkId).U32(c + 1 < file.chunks.size() ? chunkSize(c + 1) : 0);
        for (std::uint32_t t = 0; t < tracks; ++t) {
            // Raises the stated length of track 0 in the one chosen chunk; the bytes that follow
            // are unchanged.
            const std::uint32_t excess = static_cast<std::int64_t>(c) == file.damagedChunk && t == 0 ? file.countExcess : 0;
            w.U32(static_cast<std::uint32_t>(file.chunks[c][t].size()) + excess);
        }
        for (const Bytes& part : file.chunks[c])
            w.Raw(part);
    }
    return w.Take();
}

// Takes interleaved samples and returns an empty result when the encoder rejects the channels,
// rate and quality. The libvorbis and libogg objects build on one another, so they are cleared at
// the end in the reverse of the order they were set up.
Bytes WriteOggVorbis(const std::vector<float>& samples, unsigned channels, unsigned rate, float quality)
{
    Bytes out;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, static_cast<long>(channels), static_cast<long>(rate), quality) != 0) {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // The serial number is fixed, so it adds no difference between runs.
    ogg_stream_init(&stream, 0x4b6f7661);
    ogg_page page;
    ogg_packet packet;
    auto emit = [&out](const ogg_page& pg) {
        out.insert(out.end(), pg.header, pg.header + pg.header_len);
        out.insert(out.end(), pg.body, pg.body + pg.body_len);
    };
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    // Flushing closes the page after the three header packets, since Ogg Vorbis requires audio to
    // begin on a fresh page.
    while (ogg_stream_flush(&stream, &page) != 0)
        emit(page);

    const std::size_t frames = samples.size() / channels;
    const std::size_t frameStep = 1024;
    std::size_t at = 0;
    for (;;) {
        // A write of 0 frames ends the stream.
        const std::size_t n = frames - at < frameStep ? frames - at : frameStep;
        if (n == 0) {
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            // The encoder wants one array per channel: in stereo, frame 5 is taken from samples 10
            // and 11.
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
            for (std::size_t i = 0; i < n; ++i)
                for (unsigned c = 0; c < channels; ++c)
                    buffer[c][i] = samples[(at + i) * channels + c];
            vorbis_analysis_wrote(&dsp, static_cast<int>(n));
            at += n;
        }
        // Drains all blocks that are ready after each write. The final write of 0 frames passes
        // through here too, which brings out the last packets before the loop ends.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0)
                    emit(page);
            }
        }
        if (n == 0)
            break;
    }
    // Writes out packets that pageout held back in a page not yet full.
    while (ogg_stream_flush(&stream, &page) != 0)
        emit(page);
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

// A zeroed 128-byte header followed by the resource's data. The pairs in words are applied after
// the named fields, so one at offset 0, 4, 12 or 16 replaces that field.
Bytes WriteSoundResource(const SoundResource& resource)
{
    Bytes bytes(128, 0);
    auto put = [&](std::uint32_t offset, std::uint32_t value) {
        // A word must fit whole in the header: offset 124 is written, 125 is ignored.
        if (offset + 4 <= bytes.size())
            for (int i = 0; i < 4; ++i)
                bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    put(0, resource.editorId);
    put(4, resource.type);
    put(12, resource.listOffset);
    put(16, resource.dataOffset);
    for (const auto& [offset, value] : resource.words)
        put(offset, value);
    bytes.insert(bytes.end(), resource.data.begin(), resource.data.end());
    return bytes;
}

}  // namespace KovaTools
