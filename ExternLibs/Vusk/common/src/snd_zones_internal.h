#pragma once
// The propagation manager and its zone objects, shared by the zone functions
// and the propagation queries.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_containers.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_zones.h"

#include <mutex>

enum : u32 {
    SND_C_ulZonePlay = 0,
    SND_C_ulZoneStop = 1,
    SND_C_ulZoneKill = 2,
    SND_C_ulZonePause = 3,
    SND_C_ulZoneResume = 4,
};

struct SND_st_ZoneCommand : sndCIntrusiveNode<SND_st_ZoneCommand> {
    u32 m_ulKind = SND_C_ulZonePlay;
    s32 m_lCommand = -1;
    s32 m_lVoice = SND_C_lNoRequest;  // the request a stop acts on
    f32 m_fVolumeDb = 0.0f;
    f32 m_fFadeTime = 0.0f;
    u32 m_ulCurve = 0;
    SNDObjectHandle m_hEvent;
    u32* m_pulValues = nullptr;  // a kill's copied values
    u32 m_ulValueCount = 0;
};

struct SND_st_ZoneVoice : sndCIntrusiveNode<SND_st_ZoneVoice> {
    s32 m_lCommand = -1;
    s32 m_lRequest = SND_C_lNoRequest;
    SNDObjectHandle m_hEvent;
};

struct SND_st_ZoneType : sndCIntrusiveNode<SND_st_ZoneType> {
    SND_st_ZoneTypeCalls m_stCalls;
    SND_tdhSoundObjectType m_hObjectType = SND_C_hNoSoundObjectType;
    SND_tdpfnMarkerCallBack m_pfnMarker = nullptr;
    // Given at its making, never again in the process: what its owners'
    // once-said faults are kept with, so that an owner after the type's end,
    // at the address of one before it, is another object.
    u32 m_ulSerial = 0;
};

// A position and zone with the values of the previous check.
struct SND_st_ZonePlace {
    _SND_tdstVectorFloat m_stPosition = {};
    s32 m_lZone = -1;
    bool m_bChecked = false;
    bool m_bMoved = false;
};

constexpr f32 SND_C_fNoInaudibility = 1e30f;

struct SND_st_ZoneObject : sndCIntrusiveNode<SND_st_ZoneObject> {
    void* m_pGameOwner = nullptr;
    SND_st_ZoneType* m_pType = nullptr;
    SND_st_ZonePlace m_stPlace;
    f32 m_fInaudibility = SND_C_fNoInaudibility;  // squared
    // Reachable openings of its zone, for the zone they were found in.
    const SND_st_ZoneOpening** m_apOpenings = nullptr;
    f32* m_afDistances = nullptr;
    u32 m_ulOpeningCount = 0;
    u32 m_ulOpeningCapacity = 0;
    s32 m_lOpeningsZone = -1;
    bool m_bPathValid = false;
    sndCIntrusiveList<SND_st_ZoneVoice> m_Voices;
    sndCIntrusiveList<SND_st_ZoneCommand> m_Commands;
    bool m_bActive = false;  // its propagation state is settled
};

// Walls sorted into slabs between the sorted x of their ends.
struct SND_st_ZoneSlabs {
    u32 m_ulBoundCount = 0;
    f32* m_afBounds = nullptr;
    u32* m_aulFirst = nullptr;  // per slab, into m_aulWalls (one more entry)
    u32* m_aulWalls = nullptr;
};

struct SND_st_PropagationManager {
    std::recursive_mutex m_oLock;
    SND_st_ZonePlace m_stListener;
    f32 m_fReceptionDistance = 0.0f;
    SND_tdpfnZoneListener m_pfnListener = nullptr;
    u32 m_ulWallCount = 0;
    SND_st_ZoneWall* m_astWalls = nullptr;
    SND_st_ZoneSlabs m_stSlabs;
    u32 m_ulGroupCount = 0;
    SND_st_ZoneOpeningGroup* m_astGroups = nullptr;  // openings copied behind
    sndCIntrusiveList<SND_st_ZoneObject> m_Objects;
    sndCIntrusiveList<SND_st_ZoneType> m_Types;
    s32 m_lCommandCounter = -2;
};

// Null while there is none; read under the sound lock.
SND_st_PropagationManager* SND_fn_pGetPropagationManager();

// The sound lock, then the manager's lock when there is a manager.
class SND_cl_ZoneLock {
public:
    SND_cl_ZoneLock();
    ~SND_cl_ZoneLock();
    SND_cl_ZoneLock(const SND_cl_ZoneLock&) = delete;
    SND_cl_ZoneLock& operator=(const SND_cl_ZoneLock&) = delete;
    SND_st_PropagationManager* Manager() const { return m_pManager; }

private:
    SND_cl_SoundLockGuard m_oSound;
    SND_st_PropagationManager* m_pManager;
};

SND_st_ZoneObject* SND_fn_pFindZoneObject(SND_st_PropagationManager* pManager, void* pOwner, SND_st_ZoneType* pType);
// Runs the queued commands, stops what still plays and frees it.
void SND_fn_vDestroyZoneObject(SND_st_PropagationManager* pManager, SND_st_ZoneObject* pObject);
// Asks the listener callback; moved when its zone changed or it went further
// than the thresholds since the last move.
void SND_fn_vCheckZoneListener(SND_st_PropagationManager* pManager);
// Asks the type's callbacks for the owner's place; a move makes the path
// found before invalid.
void SND_fn_vCheckZoneObject(SND_st_ZoneObject* pObject);
