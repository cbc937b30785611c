#pragma once
// The sound key (key type 2): plays a sound on the track's target when its
// range is entered, or once when it is crossed (never on a jump), through the
// sound container (type 2) it belongs to. In mode 2 it plays nothing itself:
// its event goes to the target's sequence module.
//
// Entry fields after the common key fields: u32 w (sound slot index w >> 16,
// mode (w >> 8) & 0xFF, exclusive flag (w >> 1) & 1, flag byte w & 1); u16 s
// (sound index s & 0xFF); f32 value; u32 flags (bit 0: stop the sound when
// the key's state is released); a reference to a sound bank group.
#include "engine/world/seq_types.h"

struct SND_st_ObjectSoundComponent;

constexpr u8 SEQ_C_ucSoundKeyType = 2;
// The entry type of the sound bank group a sound key names.
constexpr u16 SEQ_C_uwTypeBankGroup = 19915;
constexpr u32 SEQ_C_ulSoundStopOnRelease = 0x1;
enum : u8 {
    SEQ_C_ucSoundModeUnlessBusy = 1,  // refuses while the target's slot is in use
    SEQ_C_ucSoundModeEvent = 2,       // queues an event for the target instead
};

// The parameter block handed to the sound binding.
struct SEQ_st_SoundParameters {
    u8 m_ucMode;
    s32 m_lContainerValue;  // handed on with the block; the sound binding takes none of it
    u32 m_ulSlot;
    u16 m_uwSoundSlotIndex;
    u8 m_ucFlag;
};

// The key's state in a sequence.
struct SEQ_st_SoundKeyState {
    s32 m_lHandle;                  // -1 none
    GAO_st_GameObject* m_pstObject; // whose slot use counter the key holds
    u16 m_uwSlot;
};

class SEQ_cl_SoundKey final : public SEQ_st_Key {
public:
    SEQ_cl_SoundKey();
    ~SEQ_cl_SoundKey() = default;

    void vDestroy() override;
    void vInitState(void* pState) override;
    void vReleaseState(void* pState) override;
    void vEntered(SEQ_st_Evaluator* pEvaluator) override;
    void vLeft(SEQ_st_Evaluator* pEvaluator) override;
    void vCrossed(SEQ_st_Evaluator* pEvaluator) override;
    void vRead(LOA_st_LoadBuffer* pBuffer) override;

    f32 m_fValue = 0.0f;
    u32 m_ulFlags = 0;
    void* m_pBankGroup = nullptr;  // counted
    SEQ_st_SoundParameters* m_pstParameters = nullptr;
    SEQ_st_Container* m_pstContainer = nullptr;  // cached at the first evaluation
    u8 m_ucSoundIndex = 0;
    u8 m_ucExclusive = 0;

private:
    void vPlay(SEQ_st_Evaluator* pEvaluator, bool bOneShot);
    void vLetGoOfSlot(SEQ_st_SoundKeyState* pState);
};

// The sound container (type 2). Entry fields after the common container
// fields: u32 sound flags; with bit 0 an s32 slot of the target's sound
// component (0 to 9), else a reference to its own sound (a sound bank,
// type 20179). Its state in a sequence lists the requests its keys started;
// when the sequence ends they are stopped with a short fade.
constexpr u16 SEQ_C_uwTypeSoundBank = 20179;
constexpr f32 SEQ_C_fSoundContainerFade = 0.2f;
struct SEQ_cl_SoundContainer final : SEQ_st_SoundContainer {
    void vDestroy() override;
    void vRead(LOA_st_LoadBuffer* pBuffer) override;
    void vInitState(void* pState) override;
    void vReleaseState(void* pState) override;
};

// Registers the sound key's descriptor as key type 2 (start-up).
void SEQ_fn_vRegisterSoundKey();

// For a sound container without bit 0, its own sound resource (true);
// otherwise the slot of the object's sound component that the container
// names, slots 0 to 9, or null (false).
bool SEQ_fn_bGetContainerSound(GAO_st_GameObject* pObject, const SEQ_st_SoundContainer* pContainer, void** ppSound);

// The sound binding as the sound key calls it. The defaults are the sound
// binding's own functions; tests replace them to see what the key asks for.
// Null restores the defaults. Not for use while keys are being evaluated.
struct SEQ_st_SoundSeam {
    bool (*m_pfnIsSlotEnabled)(u16 uwSlotIndex);
    // The entry of the component slot's group at the object, on the entry's
    // line; and the object's exclusive play of the slot's entry at priority 0.
    s32 (*m_pfnPlayObjectSound)(void* pGroup, GAO_st_GameObject* pObject, u32 ulIndex);
    s32 (*m_pfnPlayExclusiveSound)(GAO_st_GameObject* pObject, u16 uwSlot, u32 ulIndex);
    void (*m_pfnStopRequest)(s32 lHandle, f32 fFadeSeconds);
    // The component's counter of a sound category (1 to 32); null for others.
    u32* (*m_pfnSlotUseCounter)(SND_st_ObjectSoundComponent* pComponent, u16 uwSlotIndex);
    void* (*m_pfnComponentSlotSound)(SND_st_ObjectSoundComponent* pComponent, u32 ulSlot);
    void (*m_pfnReleaseBankGroup)(void* pGroup);
};
void SEQ_fn_vSetSoundSeam(const SEQ_st_SoundSeam* pServices);
