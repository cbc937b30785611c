#pragma once
// Writers of the sound data the sound engine's decoders read: 16-bit PCM, IMA
// ADPCM (the 28-byte version-5 header, ten raw frames, then codes from our
// own IMA/DVI encoder), the sound engine's ADPCM container (from codes and
// state records the caller gives: there is no encoder for it here), MTT
// multitrack files and Ogg Vorbis (through the Vorbis encoder library). The
// options can write damaged data on purpose.
#include "tools/lib/big_writer.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace KovaTools {

// Interleaved signed 16-bit frames, little-endian.
Bytes WritePcm16(const std::vector<std::int16_t>& samples);

struct ImaOptions {
    std::uint8_t version = 5;
    int stereoFlag = -1;  // -1: as the channel count says
};

// The first 10 frames go raw; the predictors start at the tenth frame with
// the step of the last raw frames' slope. A mono sound whose coded samples are odd in number ends with
// its last sample as the final sample (flag 1).
Bytes WriteImaAdpcm(const std::vector<std::int16_t>& samples, unsigned channels, const ImaOptions& options = {});

// One channel's 52-byte decoder state. The 4-bit fields, or in 6-bit mode
// y, the first-frame value (sez1), the previous output and difference.
struct AdpcmChannelState {
    std::int32_t y = 5;
    std::int32_t sez1 = 0;
    std::int32_t sez2 = 0;
    std::int16_t a1 = 0, a2 = 0;
    std::array<std::int16_t, 4> b = {};
    std::int16_t sr1 = 0, sr2 = 0;
    std::array<std::int16_t, 5> dq = {};
    std::int32_t previousOutput = 0;      // 6-bit mode
    std::int32_t previousDifference = 0;  // 6-bit mode
};

struct AdpcmFile {
    std::uint32_t version = 8;
    std::uint32_t totalLength = 0;
    std::uint32_t codesPerBlock = 0;  // all channels together
    std::uint32_t blocksPerGroup = 1;
    std::uint32_t stereoCoding = 0;   // 1: mid/side
    std::uint32_t bitsPerCode = 4;
    std::uint32_t mode = 1;           // 1: 4-bit predictive codes
    std::uint32_t channels = 1;
    // Codes of each block in the block's order; the last block may be short.
    std::vector<std::vector<std::uint8_t>> blocks;
    // The channels' state records at the start of each group.
    std::vector<std::vector<AdpcmChannelState>> groups;
};

// The 8-byte preamble, the 48-byte header, then the groups.
Bytes WriteAdpcm(const AdpcmFile& file);
// A block's bytes: the codes as one bit stream, most significant bit first,
// over 32-bit little-endian words, cut to (codes x bits) / 8 + 1 bytes; a
// last word cut short keeps its most significant bytes.
Bytes PackAdpcmCodes(const std::vector<std::uint8_t>& codes, unsigned bitsPerCode);

struct MttFile {
    // Each track's initial bytes, then each chunk's part per track.
    std::vector<Bytes> initial;
    std::vector<std::vector<Bytes>> chunks;
    // Damage on purpose.
    std::uint32_t format = 0x100008;
    std::int64_t chunkHeaderSize = -1;    // -1: 4 x tracks + 8
    std::int64_t chunkCount = -1;         // -1: the chunks' number
    std::uint32_t chunkId = 3;
    std::int64_t damagedChunk = -1;       // this chunk's first count is raised by countExcess
    std::uint32_t countExcess = 0;
    std::uint32_t initialLengthExcess = 0;  // added to track 0's initial length
};

Bytes WriteMtt(const MttFile& file);

// Interleaved float samples in [-1, 1] through the Vorbis encoder at the
// quality given; empty on failure.
Bytes WriteOggVorbis(const std::vector<float>& samples, unsigned channels, unsigned rate, float quality = 0.4f);

// A resource as the sound engine's load steps take it: its 128-byte disk
// block (type at byte 4, the data area's list offset at 12 and data offset
// at 16, the other words at their byte offsets) followed by its data area.
// A sample (type 1) keeps its notification flag at 56 and notification
// value at 64, its data format (1 PCM, 2 the engine's ADPCM, 3 IMA ADPCM,
// 4 Ogg Vorbis) in the word between them at 60, its rate (Hz, 1 to 200000)
// at 72 and its wave markers' count and list offset at 104 and 108.
struct SoundResource {
    std::uint32_t editorId = 0x00010001;
    std::uint32_t type = 1;
    std::uint32_t listOffset = 0;
    std::uint32_t dataOffset = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> words;  // byte offset, value
    Bytes data;
};

Bytes WriteSoundResource(const SoundResource& resource);

}  // namespace KovaTools
