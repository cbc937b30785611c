#pragma once
// Key types that act on the world around a timeline: the object event key
// (type 0), the mix-preset key (4), the animation key (5), the animation
// signal key (6) and the camera key (7). The subsystems above the world
// (AI, animation, sound, rendering) are reached through the world's call
// tables (wor_module_calls.h).
//
// Entry fields after the common key fields:
//   0 object event: a reference to a game object; u32; u32
//   4 mix preset:   u32 (unused); u8 a; u8 b; f32 c; f32 d; f32 e; f32 f;
//                   a reference to a mix preset (type 19896)
//   5 animation:    u32 (unused); a reference to an animation (type 1481);
//                   u32; u32 request value; u32
//   6 signal:       u32 (unused); u32 value
//   7 camera:       u32 flag; a reference to a camera setting (type 16880);
//                   f32 blend-in time; f32 blend-out time only when the flag
//                   is not 0; u8 value
#include "engine/world/seq_types.h"

constexpr u8 SEQ_C_ucObjectEventKeyType = 0;
constexpr u8 SEQ_C_ucMixPresetKeyType = 4;
constexpr u8 SEQ_C_ucAnimationKeyType = 5;
constexpr u8 SEQ_C_ucSignalKeyType = 6;
constexpr u8 SEQ_C_ucCameraKeyType = 7;

constexpr u16 SEQ_C_uwTypeMixPreset = 19896;
constexpr u16 SEQ_C_uwTypeAnimation = 1481;
constexpr u16 SEQ_C_uwTypeCameraSetting = 16880;

// The codes an object event key queues for the owner, by what happened.
enum : u32 {
    SEQ_C_ulObjectEventEntered = 0,
    SEQ_C_ulObjectEventLeft = 1,
    SEQ_C_ulObjectEventCrossed = 2,
    SEQ_C_ulObjectEventInside = 3,
};
// The AI block's done flag that spares the key's object a reset.
constexpr u8 SEQ_C_ucAIAlreadyReset = 0x2;

// Every event (a crossing only when not jumping): the key's object is reset
// unless its AI block was reset already, and the event's code goes to the
// owner's sequence module with the play position.
struct SEQ_st_ObjectEventKey final : SEQ_st_Key {
    void vDestroy() override;
    void vRead(LOA_st_LoadBuffer* pBuffer) override;
    void vReset() override;
    void vEntered(SEQ_st_Evaluator* pEvaluator) override;
    void vInside(SEQ_st_Evaluator* pEvaluator) override;
    void vLeft(SEQ_st_Evaluator* pEvaluator) override;
    void vCrossed(SEQ_st_Evaluator* pEvaluator) override;

    GAO_st_GameObject* m_pstObject = nullptr;  // one reference, filled by the loader
    u32 m_ulValue0 = 0;
    u32 m_ulValue1 = 0;

private:
    void vFire(SEQ_st_Evaluator* pEvaluator, u32 ulCode);
};

// Enter: the preset is applied with (a, d, c, b, e).
struct SEQ_st_MixPresetKey final : SEQ_st_Key {
    void vDestroy() override;
    void vRead(LOA_st_LoadBuffer* pBuffer) override;
    void vEntered(SEQ_st_Evaluator* pEvaluator) override;

    u8 m_ucA = 0;
    u8 m_ucB = 0;
    f32 m_fC = 0.0f;
    f32 m_fD = 0.0f;
    f32 m_fE = 0.0f;
    f32 m_fF = 0.0f;
    void* m_pPreset = nullptr;  // one reference
};

// Enter: a timed request of the animation on the owner's actor, and for a
// key of zero length a plain one too; crossing a zero-length key (not by a
// jump) does the same.
struct SEQ_st_AnimationKey final : SEQ_st_Key {
    void vDestroy() override;
    void vRead(LOA_st_LoadBuffer* pBuffer) override;
    void vEntered(SEQ_st_Evaluator* pEvaluator) override;
    void vCrossed(SEQ_st_Evaluator* pEvaluator) override;

    void* m_pAnimation = nullptr;  // one reference
    u32 m_ulValue0 = 0;
    u32 m_ulRequestValue = 0;
    u32 m_ulValue2 = 0;

private:
    void vRequest(SEQ_st_Evaluator* pEvaluator);
};

// Enter and crossing (not by a jump): answers the signal the owner's actor
// waits for, when one is pending (a positive count).
struct SEQ_st_SignalKey final : SEQ_st_Key {
    void vDestroy() override;
    void vRead(LOA_st_LoadBuffer* pBuffer) override;
    void vEntered(SEQ_st_Evaluator* pEvaluator) override;
    void vCrossed(SEQ_st_Evaluator* pEvaluator) override;

    u32 m_ulValue = 0;

private:
    void vAnswer(SEQ_st_Evaluator* pEvaluator);
};

// Enter: the first active viewport's camera blends to the setting; leave:
// it blends back.
constexpr f32 SEQ_C_fDefaultCameraBlend = 0.3f;
constexpr u8 SEQ_C_ucDefaultCameraValue = 255;
struct SEQ_st_CameraKey final : SEQ_st_Key {
    void vDestroy() override;
    void vRead(LOA_st_LoadBuffer* pBuffer) override;
    void vEntered(SEQ_st_Evaluator* pEvaluator) override;
    void vLeft(SEQ_st_Evaluator* pEvaluator) override;

    u32 m_ulFlag = 0;
    void* m_pSetting = nullptr;  // one reference
    f32 m_fBlendIn = SEQ_C_fDefaultCameraBlend;
    f32 m_fBlendOut = SEQ_C_fDefaultCameraBlend;
    u8 m_ucValue = SEQ_C_ucDefaultCameraValue;
};

// Registration at the timelines' start-up (one function per type).
void SEQ_fn_vRegisterObjectEventKey();
void SEQ_fn_vRegisterMixPresetKey();
void SEQ_fn_vRegisterAnimationKey();
void SEQ_fn_vRegisterSignalKey();
void SEQ_fn_vRegisterCameraKey();
