#pragma once
// The two forms of a resource: the 128-byte disk block and the 132-byte memory
// block that a resource handle's object-table entry points at. The upper half
// loads and owns them; the lower half reads the memory block's fields below.
// Pointers inside the memory block are 4-byte cells (trov_cell.h).
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_maths.h"

#include <cstring>

// Resource types (the word at byte 4 of both blocks).
enum : u32 {
    SND_C_ulResourceSample = 1,
    SND_C_ulResourceSequence = 2,
    SND_C_ulResourceSwitch = 3,
    SND_C_ulResourceRandom = 4,
    SND_C_ulResourceTheme = 5,
    SND_C_ulResourceMultitrack = 6,
    SND_C_ulResourceMultiLayer = 7,
    SND_C_ulResourceSilence = 8,
    SND_C_ulResourceType9 = 9,
};
// Events and resources made of others (StopNGo, switch and multi events;
// themes, sequences, switches, randoms, multilayers) are walked and played
// at most this deep: deeper data is refused when it plays.
constexpr u32 SND_C_ulMaxNesting = 8;
// The nodes one walk over parts (a check, a query, a search for a list that
// names its own owner) may visit in all. The depth alone would let a list of
// n parts that all name the same block be walked n^depth times; a walk that
// runs out of its budget answers as if it had found a part missing.
constexpr u32 SND_C_ulMaxWalkNodes = 16384;

struct SND_st_WalkBudget {
    u32 m_ulLeft = SND_C_ulMaxWalkNodes;
    // False once the budget is spent; every visited node takes one.
    bool Take();
    bool Spent() const { return m_ulLeft == 0; }
};
// The nodes the calling thread's walks have visited since it started.
u32 SND_fn_ulGetWalkNodeCount();

struct _tdstBlockResourceDisk {
    u32 m_ulEditorId;
    u32 m_ulType;
    u32 m_ulUnread;
    u32 m_ulListOffset;        // in the data area
    u32 m_ulSampleDataOffset;  // in the data area
    SndReal m_rVolumeOffset;
    u32 m_ulWord24;
    u32 m_aulTypeWords[25];    // bytes 28..127, by type
};
static_assert(sizeof(_tdstBlockResourceDisk) == 128);

struct _tdstBlockResourceMem {
    u32 m_ulEditorId;
    u32 m_ulType;
    SndReal m_rVolumeOffset;
    u32 m_ulLoaded;            // non-zero once the data is loaded
    u32 m_ulWord16;            // disk word 24
    u32 m_aulTypeWords[28];    // bytes 20..131, by type
};
static_assert(sizeof(_tdstBlockResourceMem) == 132);

// A multitrack's track record (48 bytes).
struct SND_st_TrackRecord {
    u32 m_ulSampleRate;
    u32 m_ulChannelCount;
    u32 m_ulDataFormat;  // 1 PCM, 2 engine ADPCM, 3 IMA, 4 Ogg
    SndReal m_rVolume;   // dB
    u32 m_ulSampleCount;
    u32 m_ulTrackKind;  // 2: a positioned track
    u32 m_aulWords6[6];
};
static_assert(sizeof(SND_st_TrackRecord) == 48);

// The sample block (memory block bytes 20..131), as the renderer fills it
// from the disk block. Bytes 64..99 are the sound data's location
// (SND_tdstStreamDesc): streamed flag, data, stream data, second stream data,
// stream word, 36, bytes per second, total size, total frames.
constexpr u32 SND_C_ulSamplePanEnableOffset = 20;  // 0: the pan is forced to the centre
constexpr u32 SND_C_ulSampleReverbOffset = 24;
constexpr u32 SND_C_ulSampleLoopsOffset = 28;
constexpr u32 SND_C_ulSampleSoftwareOffset = 32;  // non-zero: mixed by the manager
// The two words the renderer does not read: the wave-marker list (a cell of
// SND_st_WaveMarker entries ordered by time) and its count.
constexpr u32 SND_C_ulSampleMarkerListOffset = 36;
constexpr u32 SND_C_ulSampleMarkerCountOffset = 40;
constexpr u32 SND_C_ulSampleAttackSizeOffset = 44;  // bytes before the loop part
// Frames of the attack part: the loop part starts at this frame.
constexpr u32 SND_C_ulSampleLoopStartOffset = 48;
constexpr u32 SND_C_ulSampleDataFormatOffset = 52;  // the word the renderer does not read
constexpr u32 SND_C_ulSampleFrequencyOffset = 56;
constexpr u32 SND_C_ulSampleChannelsOffset = 60;
constexpr u32 SND_C_ulSampleLocationOffset = 64;
constexpr u32 SND_C_ulSampleTotalFramesOffset = 96;
constexpr u32 SND_C_ulSampleModeOffset = 128;

constexpr u32 SND_C_ulMultitrackTrackCountOffset = 40;  // 16 bits
constexpr u32 SND_C_ulMultitrackTrackListOffset = 92;   // cell of the track records

inline u32 SND_fn_ulResourceWord(const _tdstBlockResourceMem* pRes, u32 ulByteOffset)
{
    return pRes->m_aulTypeWords[(ulByteOffset - 20) / 4];
}

inline void SND_fn_vSetResourceWord(_tdstBlockResourceMem* pRes, u32 ulByteOffset, u32 ulValue)
{
    pRes->m_aulTypeWords[(ulByteOffset - 20) / 4] = ulValue;
}

// A word of the disk block at its byte offset.
inline u32 SND_fn_ulDiskWord(const _tdstBlockResourceDisk* pDisk, u32 ulByteOffset)
{
    u32 ulWord;
    std::memcpy(&ulWord, reinterpret_cast<const u8*>(pDisk) + ulByteOffset, sizeof ulWord);
    return ulWord;
}

// A float word of a block.
inline f32 SND_fn_fResourceFloat(const _tdstBlockResourceMem* pRes, u32 ulByteOffset)
{
    const u32 ulWord = SND_fn_ulResourceWord(pRes, ulByteOffset);
    f32 fValue;
    std::memcpy(&fValue, &ulWord, sizeof fValue);
    return fValue;
}

// The synth block (resource type 9, memory block bytes): the impact and
// low-pass flags, the generators' values and the tables the load places.
constexpr u32 SND_C_ulSynthImpactFlagOffset = 20;   // an impact also excites the noise
constexpr u32 SND_C_ulSynthLowPassFlagOffset = 24;  // a rolling sound goes through the low-pass
constexpr u32 SND_C_ulSynthModeScaleOffset = 36;    // f32
constexpr u32 SND_C_ulSynthClickOffset = 40;        // f32: the click's period before the texture's
constexpr u32 SND_C_ulSynthRollingLevelOffset = 44;   // f32 dB
constexpr u32 SND_C_ulSynthScrapingLevelOffset = 48;  // f32 dB
constexpr u32 SND_C_ulSynthNoiseLevelOffset = 52;     // sound-real dB
constexpr u32 SND_C_ulSynthNoiseDecayOffset = 56;     // f32
constexpr u32 SND_C_ulSynthNoiseGainOffset = 60;      // f32
constexpr u32 SND_C_ulSynthCutoffLowOffset = 64;      // Hz at speed 0
constexpr u32 SND_C_ulSynthCutoffHighOffset = 68;     // Hz at speed 1
constexpr u32 SND_C_ulSynthChannelsOffset = 72;
constexpr u32 SND_C_ulSynthFrequencyOffset = 76;
constexpr u32 SND_C_ulSynthModeTableOffset = 80;  // cell of the modes (SND_st_ResonatorMode)
constexpr u32 SND_C_ulSynthModeCountOffset = 84;
constexpr u32 SND_C_ulSynthTapsOffset = 88;       // cell of the filter taps (f32)
constexpr u32 SND_C_ulSynthTapCountOffset = 92;

// A silence's length in seconds (f32).
constexpr u32 SND_C_ulSilenceLengthOffset = 20;

// The track record of a multitrack at an index, or null when it has none.
const SND_st_TrackRecord* SND_fn_pstGetTrackRecord(const _tdstBlockResourceMem* pRes, u32 ulTrack);

// The disk block's words that the load steps read. A memory word past the
// header comes from the disk word this many bytes further on, unless named
// here; the disk header's list offset places a multitrack's track table and
// a synth's mode table (its filter taps right after) in the data area, and
// its data offset a multitrack's data held in memory.
constexpr u32 SND_C_ulDiskTypeWordShift = 8;
// A sample's disk block: the notification flag (56) and value (64) where
// the resource block's layout puts them, its data format in the word
// between (60), which that layout leaves to the voice layer, and its marker
// count (104) and list (108).
constexpr u32 SND_C_ulDiskSampleLoopsOffset = 52;
constexpr u32 SND_C_ulDiskSampleNotifyFlagOffset = 56;
constexpr u32 SND_C_ulDiskSampleDataFormatOffset = 60;
constexpr u32 SND_C_ulDiskSampleNotifyValueOffset = 64;
constexpr u32 SND_C_ulDiskSampleChannelsOffset = 68;
constexpr u32 SND_C_ulDiskSampleFrequencyOffset = 72;
constexpr u32 SND_C_ulDiskSampleBytesPerSecondOffset = 76;
constexpr u32 SND_C_ulDiskSampleAttackSizeOffset = 84;  // bytes before the loop part
constexpr u32 SND_C_ulDiskSampleLoopSizeOffset = 92;    // the loop part's bytes (read when it loops)
constexpr u32 SND_C_ulDiskSampleMarkerCountOffset = 104;
constexpr u32 SND_C_ulDiskSampleMarkerListOffset = 108;  // in the data area
// The sample rates the voice layer plays (Hz): below the bottom the
// resampler's 4.12 step is 0 at a 48 kHz output (rate x 4096 < 48000) and
// would never move a voice on, and past the top the step leaves its 32 bits.
constexpr u32 SND_C_ulMinSampleFrequency = 12;
constexpr u32 SND_C_ulMaxSampleFrequency = 200000;
// The bytes a second a sample's hardware voices count with (the attack's
// run-on into the loop, the time played): their buffers hold its data as
// 16-bit frames of its channels, so this is its rate times its frame, not the
// word the disk states, which a tool may leave 0. A channel count no voice
// plays keeps the stated word: such a sample gets no hardware voice.
inline u32 SND_fn_ulSampleBytesPerSecond(const _tdstBlockResourceDisk* pDisk)
{
    const u32 ulChannels = SND_fn_ulDiskWord(pDisk, SND_C_ulDiskSampleChannelsOffset);
    const u64 ullRate = SND_fn_ulDiskWord(pDisk, SND_C_ulDiskSampleFrequencyOffset);
    if (ulChannels != 1 && ulChannels != 2)
        return SND_fn_ulDiskWord(pDisk, SND_C_ulDiskSampleBytesPerSecondOffset);
    const u64 ullBytes = ullRate * ulChannels * 2;
    return ullBytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(ullBytes);
}
constexpr u32 SND_C_ulDiskMultitrackStreamedOffset = 104;
constexpr u32 SND_C_ulDiskMultitrackMemoryPartOffset = 108;
constexpr u32 SND_C_ulDiskMultitrackDataIdOffset = 112;
constexpr u32 SND_C_ulDiskMultitrackMemoryPartSizeOffset = 116;
constexpr u32 SND_C_ulDiskMultitrackRateOffset = 120;
constexpr u32 SND_C_ulDiskMultitrackSizeOffset = 124;

// A theme's block is laid out in snd_theme_block.h.
// A multitrack track mode that plays unpositioned.
constexpr u32 SND_C_ulTrackMode2D = 3;

// A multitrack's placement words (memory block bytes): non-zero when its
// tracks are placed in 3D by their track records, and when its tracks may
// play on hardware whatever their channels.
constexpr u32 SND_C_ulMultitrack3DTracksOffset = 48;
constexpr u32 SND_C_ulMultitrackHardwareOffset = 52;
// Words of a multitrack track record read by the mixer: the channel count,
// the placement mode, the virtual speaker id, the own-roll-off flag and its
// four values.
constexpr u32 SND_C_ulTrackWordChannels = 1;
constexpr u32 SND_C_ulTrackWordMode = 5;
constexpr u32 SND_C_ulTrackWordSpeaker = 6;
constexpr u32 SND_C_ulTrackWordOwnRollOff = 7;
constexpr u32 SND_C_ulTrackWordRollOff = 8;

// What the mixer reads of multitracks (memory block bytes): the loop flag,
// the wave-marker list (a cell of SND_st_WaveMarker entries ordered by time,
// and their count) and the location of the interleaved tracks' data.
constexpr u32 SND_C_ulMultitrackLoopsOffset = 56;
constexpr u32 SND_C_ulMultitrackMarkerListOffset = 60;
constexpr u32 SND_C_ulMultitrackMarkerCountOffset = 64;
constexpr u32 SND_C_ulMultitrackLocationOffset = 96;
// The multitrack channel a multitrack's track volumes belong to (word 11).
constexpr u32 SND_C_ulMultitrackChannelIdOffset = 44;
// A part of a theme (sample or multitrack) sends a notification when it
// starts to be heard while its flag is set, with its value (words neither
// block uses otherwise).
constexpr u32 SND_C_ulSampleNotifyFlagOffset = 120;
constexpr u32 SND_C_ulSampleNotifyValueOffset = 124;
constexpr u32 SND_C_ulMultitrackNotifyFlagOffset = 68;
constexpr u32 SND_C_ulMultitrackNotifyValueOffset = 72;

struct SND_st_WaveMarker {
    u32 m_ulName;  // cell of the marker's name
    f32 m_fTime;   // seconds
};

// A word of a multitrack track record.
inline u32 SND_fn_ulTrackWord(const SND_st_TrackRecord* pTrack, u32 ulWord)
{
    u32 aulWords[sizeof(SND_st_TrackRecord) / 4];
    std::memcpy(aulWords, pTrack, sizeof aulWords);
    return aulWords[ulWord];
}

// A multitrack whose tracks are placed in 3D by their records.
inline bool SND_fn_bHasPlacedTracks(const _tdstBlockResourceMem* pRes)
{
    return pRes && pRes->m_ulType == SND_C_ulResourceMultitrack &&
           SND_fn_ulResourceWord(pRes, SND_C_ulMultitrack3DTracksOffset) != 0;
}

// Whether a sample or multitrack loops (other kinds never do).
inline bool SND_fn_bResourceLoops(const _tdstBlockResourceMem* pRes)
{
    if (pRes->m_ulType == SND_C_ulResourceSample)
        return SND_fn_ulResourceWord(pRes, SND_C_ulSampleLoopsOffset) != 0;
    if (pRes->m_ulType == SND_C_ulResourceMultitrack)
        return SND_fn_ulResourceWord(pRes, SND_C_ulMultitrackLoopsOffset) != 0;
    return false;
}
