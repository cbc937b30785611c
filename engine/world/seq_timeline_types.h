#pragma once
// Container and key types of the timelines that the sequence manager drives:
// the plain container (type 0), the container with a value byte (type 1),
// the event key (type 3), which hands its container's value to the owner's
// sequence module, and the nested timeline key (type 1), which plays a
// timeline of its own as a sequence of the same owner.
#include "engine/world/seq_types.h"

constexpr u8 SEQ_C_ucPlainContainerType = 0;
constexpr u8 SEQ_C_ucValueContainerType = 1;
constexpr u8 SEQ_C_ucNestedTimelineKeyType = 1;
constexpr u8 SEQ_C_ucEventKeyType = 3;

// Nested timeline flags: bit 0 gives a zero-length key's sequence the pace
// of its parent; bit 2 plays it backwards.
constexpr u32 SEQ_C_ulNestedSamePace = 0x1;
constexpr u32 SEQ_C_ulNestedBackwards = 0x4;

struct SEQ_st_PlainContainer final : SEQ_st_Container {
    void vDestroy() override;
    void vRead(LOA_st_LoadBuffer* pBuffer) override;
};

struct SEQ_st_ValueContainer final : SEQ_st_Container {
    void vDestroy() override;
    void vRead(LOA_st_LoadBuffer* pBuffer) override;
    u8 m_ucValue = 0;
};

// Enter and inside: the value byte of its container (a value container) is
// set as a bit of the owner's sequence module, which is made when missing.
struct SEQ_st_EventKey final : SEQ_st_Key {
    void vDestroy() override;
    void vRead(LOA_st_LoadBuffer* pBuffer) override;
    void vEntered(SEQ_st_Evaluator* pEvaluator) override;
    void vInside(SEQ_st_Evaluator* pEvaluator) override;
};

// Its state in a sequence: the handle of the sequence it plays (-1 none).
struct SEQ_st_NestedTimelineKey final : SEQ_st_Key {
    void vDestroy() override;
    void vRead(LOA_st_LoadBuffer* pBuffer) override;
    void vInitState(void* pState) override;
    void vReleaseState(void* pState) override;
    void vEntered(SEQ_st_Evaluator* pEvaluator) override;
    void vInside(SEQ_st_Evaluator* pEvaluator) override;
    void vLeft(SEQ_st_Evaluator* pEvaluator) override;
    void vCrossed(SEQ_st_Evaluator* pEvaluator) override;

    SEQ_st_Timeline* m_pstTimeline = nullptr;  // one reference, filled by the loader
    u32 m_ulFlags = 0;
};

struct SEQ_st_Module;

// The object's sequence module, made and attached when it has none; null
// when it cannot have one.
SEQ_st_Module* SEQ_fn_pstEnsureObjectModule(GAO_st_GameObject* pObject);
// Queues the key's event with the code and the play position for the
// object's sequence module (made when missing) and marks the object as
// having sequence work; false when the object can have no module.
bool SEQ_fn_bQueueKeyEvent(GAO_st_GameObject* pObject, SEQ_st_Key* pKey, const SEQ_st_Evaluator* pEvaluator,
                           u32 ulCode);

// Registration at the timelines' start-up (one function per type).
void SEQ_fn_vRegisterContainerType0();
void SEQ_fn_vRegisterContainerType1();
void SEQ_fn_vRegisterEventKey();
void SEQ_fn_vRegisterNestedTimelineKey();
void SEQ_fn_vRegisterContainerType3();  // the sound container (type 2)
// All the container and key types of the timelines.
void SEQ_fn_vRegisterTimelineTypes();
