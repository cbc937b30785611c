#pragma once
// The renderer's hardware voices: what it keeps of a sample in the sample
// block of its resource block, and how a voice's parameters become the
// values DirectSound takes.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_containers.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_occlusion.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_block.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_param.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_voice_manager.h"

class DSBufferEx;

// Words of the sample block's location (SND_tdstStreamDesc) and past it.
constexpr u32 SND_C_ulSampleDataOffset = SND_C_ulSampleLocationOffset + 4;  // entry of the sound's bytes
constexpr u32 SND_C_ulSampleBytesPerSecondOffset = SND_C_ulSampleLocationOffset + 24;
constexpr u32 SND_C_ulSampleTotalSizeOffset = SND_C_ulSampleLocationOffset + 28;
constexpr u32 SND_C_ulSampleStreamedOffset = SND_C_ulSampleLocationOffset;
constexpr u32 SND_C_ulSampleUnitFlagOffset = 100;  // 1: the frame counts follow from the sizes
constexpr u32 SND_C_ulSampleSlotsOffset = 104;
constexpr u32 SND_C_ulSampleSlotCountOffset = 108;
constexpr u32 SND_C_ulSampleVoiceBudgetOffset = 112;  // -1: no voice manager
constexpr u32 SND_C_ulSampleVoiceManagerOffset = 116;
// A sample of this mode stays two-dimensional unless it is positioned.
constexpr u32 SND_C_ulSampleMode2D = 7;

// Stream flags a sample adds to its caller's word.
enum : u32 {
    RD_C_ulStreamFlagSoftware = 1,  // streams and is mixed in software
    RD_C_ulStreamFlagHardware = 2,  // streams into a hardware stream buffer
    RD_C_ulStreamFlagMemory = 4,    // does not stream
};

// ---- the sample block ----
// Seconds in 16.16: total frames x 65536 / frequency; 0 without frequency,
// the largest word past 65535 s.
u32 RD_fn_ulGetSampleDuration(const _tdstBlockResourceMem* pRes);
void RD_fn_vGetSampleFormat(const _tdstBlockResourceMem* pRes, u32* pulChannels, u32* pulFrequency);
// ORs the sample's stream flag into the word.
void RD_fn_vGetSampleStreamFlags(const _tdstBlockResourceMem* pRes, u32* pulFlags);
u32 RD_fn_ulGetSampleChannels(const _tdstBlockResourceMem* pRes);
u32 RD_fn_ulGetSampleLoopFlag(const _tdstBlockResourceMem* pRes);
u32 RD_fn_ulGetSampleSoftwareFlag(const _tdstBlockResourceMem* pRes);
u32 RD_fn_ulGetSampleReverbWord(const _tdstBlockResourceMem* pRes);

// Whether a sample may play on its own hardware buffers: not without a
// block, nor when its reverb word is not 1 and its mode keeps it 2D while
// the sound has no position or is not mono.
bool RD_fn_bCanPlayInHardware(const _tdstBlockResourceMem* pRes, const _SoundParam* pParams);

// ---- parameters to DirectSound ----
// The DirectSound pan of a private pan byte (64 the centre); bytes past 128
// are full right.
s32 RD_fn_lGetPanTableEntry(u32 ulPan);

// ---- voice slots and their cache ----

// The buffers holding one copy of a sound's data: the attack part (null when
// the sound has none) and the loop part (null when it does not loop).
struct RD_st_VoiceSlot {
    u32 m_ulInUse;
    u32 m_ulPreallocated;  // made at load, never cached
    u32 m_ulSize;          // bytes in its buffers
    u32 m_ulAge;           // the renderer's update count when it was cached
    _tdstBlockResourceMem* m_pResource;
    DSBufferEx* m_pAttack;
    DSBufferEx* m_pLoop;
};

enum : u32 {
    RD_C_ulSlotPositioned = 1,  // its first buffer is a 3D buffer
    RD_C_ulSlotFlat = 2,
};

// Idle slots that were not preallocated, newest first, within a byte budget.
struct RD_st_VoiceCache {
    u32 m_ulEnabled;
    u32 m_ulCapacity;  // bytes
    u32 m_ulUsed;      // bytes of the cached slots
    sndCList m_Slots;  // key: age; data: RD_st_VoiceSlot
};

// Empty, enabled; null when it cannot be allocated.
RD_st_VoiceCache* RD_fn_pCreateVoiceCache(u32 ulCapacity);
// Destroys every cached slot, then the cache.
void RD_fn_vDestroyVoiceCache(RD_st_VoiceCache** ppCache);

// A buffer wrapper in the sound engine's memory; null when it cannot be
// allocated.
DSBufferEx* RD_fn_pNewBufferEx();
void RD_fn_vDestroyBufferEx(DSBufferEx** ppBuffer);
// A buffer of the sample's format and of a slot's controls (3D or pan),
// ulBytes long, with the sample's reverb send; null when it cannot be made.
DSBufferEx* RD_fn_pMakeSampleBuffer(const _tdstBlockResourceMem* pRes, u32 b3D, u32 ulBytes);
// A slot record holding those fields; null when it cannot be allocated.
RD_st_VoiceSlot* RD_fn_pNewSlot(const RD_st_VoiceSlot& stFields);
// Releases both buffers and the record.
void RD_fn_vDestroySlot(RD_st_VoiceSlot** ppSlot);
u32 RD_fn_ulGetSlotKind(const RD_st_VoiceSlot* pSlot);

// Rewinds the slot; a preallocated one is only marked free, another one is
// cached (the oldest cached ones destroyed until it fits) when it takes at
// most half the cache, else destroyed.
void RD_fn_vReleaseSlot(RD_st_VoiceCache* pCache, RD_st_VoiceSlot* pSlot, u32 ulUpdateCounter);
// A cached slot of that resource and kind, taken out of the cache and
// marked in use; null when none.
RD_st_VoiceSlot* RD_fn_pTakeCachedSlot(RD_st_VoiceCache* pCache, const _tdstBlockResourceMem* pRes, u32 ulKind);
// Destroys every cached slot of the resource.
void RD_fn_vPurgeResourceSlots(RD_st_VoiceCache* pCache, const _tdstBlockResourceMem* pRes);
// Destroys every cached slot whose resource plays that sound data entry.
void RD_fn_vPurgeDataSlots(RD_st_VoiceCache* pCache, u32 ulDataEntry);

// ---- making a slot ----

struct RD_st_SlotMaking;
// Starts making a slot for the sample: its buffers are 3D when the sample is
// mono and either positioned or not of the 2D mode. Null when the record
// cannot be allocated.
RD_st_SlotMaking* RD_fn_pBeginSlot(_tdstBlockResourceMem* pRes, u32 ulPreallocated, u32 ulPositioned);
// One step: at most one chunk (SND_C_ulWriteChunk bytes) is copied. 1
// failed (error 8 reported, nothing left), 2 in progress, 3 done with the
// slot in the holder; the record is freed on 1 and 3.
u32 RD_fn_ulStepSlot(RD_st_SlotMaking* pMaking, RD_st_VoiceSlot** ppSlot);
// Stops a making in progress, releasing what it made.
void RD_fn_vAbandonSlot(RD_st_SlotMaking* pMaking);
// Steps a slot until it is made; null when it fails.
RD_st_VoiceSlot* RD_fn_pMakeSlot(_tdstBlockResourceMem* pRes, u32 ulPreallocated, u32 ulPositioned);

// Gives one buffer the sound's frequency (pitch x the resource's; outside
// 100..200000 Hz held at the nearest end and reported as error 29, once per
// sample, naming the sample pRes), then either its private volume and, on a
// 2D buffer, pan, or with 3D processing on the volume with the distance
// roll-off, position, velocity and occlusion. A positioned buffer given a
// sound without position reports error 29 (once per sample) and gets no
// position. The 3D settings wait for the listener's next commit unless
// bAtOnce.
void RD_fn_vApplyParams(DSBufferEx* pBuffer, const _SoundParam* pParams, u32 ulFrequency,
                        const _tdstBlockResourceMem* pRes = nullptr, bool bAtOnce = false);
// Each present buffer of a voice's pair silenced, opened and given the
// parameters; when the first present buffer has 3D processing on, both get
// the far minimum and maximum distances (1.0e9), at once when bAtOnce as
// the 3D settings. False when DirectSound refuses one of those calls.
bool RD_fn_bApplyParamsToPair(DSBufferEx* pAttack, DSBufferEx* pLoop, const _SoundParam* pParams, u32 ulFrequency,
                              const _tdstBlockResourceMem* pRes = nullptr, bool bAtOnce = false);
// Plays the pair's first present buffer (looping when it is the loop
// buffer alone) at that priority, with its EAX room and occlusion sent
// first when EAX is available. False when DirectSound refuses.
// With bFallAtTheEnd a one-shot falls into the silence after its end too.
bool RD_fn_bPlayPair(DSBufferEx* pAttack, DSBufferEx* pLoop, u32 ulPriority, bool bFallAtTheEnd = false);
// The loop buffer, given its parameters, carries on looping on the output of
// the attack buffer, which plays and is stopped by it; the sound's byte
// ulAttackSize is the loop's first. Made ready as RD_fn_bPlayPair makes the
// buffer it plays. False, with the attack buffer as it was, when the output
// cannot hand over (the attack ran to its end, no such output).
bool RD_fn_bContinueWithLoop(DSBufferEx* pAttack, DSBufferEx* pLoop, u32 ulAttackSize);

// ---- loading a sample for hardware play ----

// Fills the memory block from the disk block; a sample neither streamed nor
// mixed in software gets its preallocated slots (made at once) and, with a
// budget, its voice manager. The data field takes the data handle.
// A looping sample whose loop part has no bytes, or PCM of less than one of
// its frames: said with its id and sizes, true. Both loads refuse it (its
// voices would ask it for frames again and again).
bool RD_fn_bRefuseEmptyLoopPart(const _tdstBlockResourceDisk* pDisk);
// A refused sample is left without a type, as an unloaded one.
void RD_fn_vLoadResource(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pRes, u32 ulDataHandle);
// The same in steps: a request handle, or -1 when none can be made. Each
// poll fills the block or advances the slot being made by one chunk: 1
// failed, 2 in progress, 3 done (the request is then gone); 0 for a null or
// -1 request.
s32 RD_fn_lBeginLoadResource(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pRes, const void* pData,
                             u32 ulExtra);
s32 RD_fn_lPollLoadResource(s32 lRequest);
// Frees the slots (preallocated and cached), the voice manager and, when
// asked, the sound data; the type word becomes 0 in every case.
void RD_fn_vUnloadResource(_tdstBlockResourceMem* pRes, u32 ulFreeData);
// Destroys every cached slot whose resource plays that sound data entry.
void RD_fn_vPurgeCachedVoices(u32 ulDataEntry);

// ---- renderer voices ----

enum : u32 {
    RD_C_ulVoiceStopped = 1,
    RD_C_ulVoicePrepared = 2,
    RD_C_ulVoicePlaying = 3,
};

struct RD_st_Voice {
    u32 m_ulState;
    u32 m_ulLoopPhase;  // playing its loop buffer (or it has no attack buffer)
    u32 m_ulPaused;
    u32 m_ulPlayPriority;
    _tdstBlockResourceMem* m_pResource;
    RD_st_VoiceSlot* m_pSlot;
    _SoundParam m_stParams;
    SND_st_OcclusionState m_stOcclusion;
    f32 m_fSavedTime;
    s32 m_lHandle;
    // Where the loop buffer stood when the attack handed over to it: its
    // device's taken count and its write cursor. Until the loop's own bytes
    // have come round its ring, its play cursor past them is in the attack's
    // last bytes, which the hand-over numbered just below the ring's end.
    u64 m_ullLoopTakenAtHandOver;
    u32 m_ulLoopWriteAtHandOver;
    u32 m_ulHandedOver;
    // Paused with less than its fade left of its attack buffer: that buffer
    // was heard to its end, and the resume goes on after it (its loop, or
    // nothing).
    u32 m_ulPausedAtEnd;
    // The tag it was started under (SND_fn_stGetFollowTag): it goes on from
    // the last frame of its key's voice of the serial before.
    SND_st_FollowTag m_stFollow;
};

// The renderer's operation set for voice managers; the client of a start is
// the resource's object table entry.
const SND_st_VoiceOperations* RD_fn_pGetVoiceOperations();
// A prepared voice (started by the renderer's next update) for a loaded
// sample, or -1.
s32 RD_fn_hStartVoice(s32 lResourceIndex, const _SoundParam* pParams, s32 lPriority);
// A voice started under a follow tag (SND_fn_stGetFollowTag, now or when its
// manager starts it) follows its leader, the voice of the same key and the
// serial before that is still prepared or playing: the renderer's update
// queues its one-shot start behind the leader's last frame (DS_fn_hFollowOn)
// instead of playing it, and while that is refused (another format, a
// leader that loops) keeps it prepared until the leader is heard to its
// end. A leader stopped, paused or released takes its waiting follower's
// wait with it; a follower resumed while its leader sounds follows it again.
// A part of a chain ends falling into the silence after it (a follower
// takes that silence's place), and one started after the part before it was
// heard and ended rises from silence: a hole in a chain is faded on both
// edges, never cut.
// Voices of the device's started at once under a key so far (those of a
// voice manager: SND_fn_ulKeyedManagedVoices).
u32 RD_fn_ulKeyedVoicesMade();
// Whether the device took on the voice of that key and serial, or a later
// one of the key (serials compared round their wrap): it played, to its end
// or part of the way, rather than ending while it waited behind its leader,
// stopped or put aside with it, or before it started. Asked by the key's
// owner after finding the voice ended. Kept until the key is forgotten, or
// every key is (RD_fn_vForgetFollowKeys, as the renderer's destroy does):
// keys are their owners' addresses, which a later owner may be given again.
bool RD_fn_bFollowReached(const void* pKey, u32 ulSerial);
void RD_fn_vForgetFollowKey(const void* pKey);
void RD_fn_vForgetFollowKeys();
// -2 and unknown handles are ignored.
void RD_fn_vReleaseVoice(s32 hVoice);
// 0 when the voice has ended.
s32 RD_fn_bSetVoiceParams(s32 hVoice, const _SoundParam* pParams);
void RD_fn_vPauseVoice(s32 hVoice);
void RD_fn_vResumeVoice(s32 hVoice);
// Seconds; 0 when not playing.
f32 RD_fn_fGetVoiceTime(s32 hVoice);
// An ended voice is freed and answers 0.
s32 RD_fn_bIsVoiceAlive(s32 hVoice);
s32 RD_fn_bIsResourceLooping(s32 lClient, s32* plResourceIndex);
// The voice behind a handle; null when it is gone.
const RD_st_Voice* RD_fn_pstGetVoice(s32 hVoice);

// The slot a voice of that resource plays on: a free preallocated slot that
// can take the wanted kind (a 3D slot takes both), else a cached one of that
// kind, else a new one; its 3D buffers get 3D processing only when the sound
// is positioned. Null when none can be made.
RD_st_VoiceSlot* RD_fn_pAcquireSlot(_tdstBlockResourceMem* pRes, const _SoundParam* pParams);

// ---- the mixer manager's hardware voices ----

// A hardware voice as the mixer manager holds it: a voice of the sample's
// own voice manager when the sample has a voice budget, else a renderer
// voice. Known by handle, as the voices are.
struct RD_st_VoiceHandle {
    u32 m_ulManaged;
    s32 m_lVoice;                          // the renderer voice; -1 when managed or ended
    SND_st_ManagedVoice* m_pManagedVoice;  // null when not managed or ended
    _tdstBlockResourceMem* m_pResource;
    s32 m_lHandle;
};

// Each takes the tool lock. A new voice of a sample with a budget waits for
// its manager's next budget pass (the renderer's update); -1 when nothing
// can be made.
s32 RD_fn_hCreateHardwareVoice(s32 lResourceIndex, const _SoundParam* pParams, s32 lPriority,
                               const SND_st_EffectChainDescription* pExtra);
// 0 when the voice has ended; its record is then gone.
s32 RD_fn_bSetHardwareVoiceParams(s32 hVoice, const _SoundParam* pParams);
s32 RD_fn_bPollHardwareVoice(s32 hVoice);
void RD_fn_vStopHardwareVoice(s32 hVoice);
void RD_fn_vPauseHardwareVoice(s32 hVoice);
void RD_fn_vResumeHardwareVoice(s32 hVoice);
// Seconds; -1 while a managed voice waits or is dropped and once a voice has
// ended, 0 while a renderer voice is not playing.
f32 RD_fn_fGetHardwareVoiceTime(s32 hVoice);
// Null when the handle is gone.
const RD_st_VoiceHandle* RD_fn_pstGetHardwareVoice(s32 hVoice);

// The renderer's passes over its voices: the budget pass of every voice
// manager with a voice and the start of prepared voices (each update), the
// switch from the attack buffer to the loop buffer (each mixer step).
void RD_fn_vUpdateVoiceBudgets();
void RD_fn_vStartPreparedVoices();
void RD_fn_vSwitchToLoop();
// Releases every voice of the resource; the handles of its voices stay,
// ended, until their holders ask after them.
void RD_fn_vReleaseResourceVoices(const _tdstBlockResourceMem* pRes);
void RD_fn_vEndResourceHardwareVoices(const _tdstBlockResourceMem* pRes);
// The renderer's shutdown: every voice sounding is released with its stop
// fade; the number of fades not yet heard. RD_fn_ulVoiceFadesSounding ends
// those heard since and answers how many are left.
u32 RD_fn_ulFadeOutVoices();
u32 RD_fn_ulVoiceFadesSounding();
// Frees every voice and handle (the renderer's end).
void RD_fn_vDestroyVoices();
void RD_fn_vDestroyHardwareVoices();
