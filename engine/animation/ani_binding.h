#pragma once
// An actor's binding to a compiled animation graph: the template it holds
// and its own state per node, per link and per animation node. The actor
// carries the binding inline; the graph code (ani_graph.h) fills it.
#include "engine/animation/ani_play_state.h"
#include "engine/foundation/eng_array.h"
#include "trov/core/trov_types.h"

struct ANI_st_AnimSet;

// Channel state flags.
enum : u8 {
    ANI_C_ucChannelActive = 0x80,
    ANI_C_ucChannelChained = 0x40,
};

// The state of one node of a bound graph.
struct ANI_st_ChannelState {
    u32 m_ulKind;            // the node's kind nibble at binding
    u8 m_ucStateFlags;
    u8 m_ucEventFlags;       // this frame's events, cleared after every evaluation
    f32 m_fTime;             // normalised 0..1
    f32 m_fPreviousTime;
    f32 m_afOrientationOffset[4];
    u8 m_ucOffsetFlag;
    // The playing item; for a root node the first byte is the selected
    // child slot (255 none) instead.
    union {
        ANI_st_AnimSet* m_pstAnimation;
        u8 m_ucSelectedSlot;
    };
    // The item's id (0xFFFF none); for a root node the remaining crossfade
    // time instead.
    union {
        u32 m_ulAnimationId;
        f32 m_fCrossfadeLeft;
    };
    u32 m_ulNextAnimationId;
    f32 m_fTimeScale;
    f32 m_fDuration;
};

// The playback position of one animation node inside its item's segments.
struct ANI_st_NodeCursor {
    u8 m_ucFlags;            // bit 0 no animation, bit 1 bound to an animation
    u16 m_uwNextItemId;
    f32 m_fFramesDone;
    ANI_st_SetPlayer m_stPlayer;  // its segment is 255 at binding
    ANI_st_AnimSet* m_pstItem;
};

struct ANI_st_ParamTarget {
    u16 m_uwKey;             // a link or a node index
    u8 m_ucKind;             // 1 the link's weight, 2 the node's time scale
    u8 m_ucMode;             // the value as is (4), 1 - value (8), -value (16); 0 otherwise
};

// A named input of a bound graph, set by AI code.
struct ANI_st_GraphParam {
    f32 m_fLastValue;
    ENG_st_Array m_stTargets;  // ANI_st_ParamTarget
    u8 m_ucTargetCount;
};

struct ANI_st_OverlayEntry {
    f32 m_fWeight;
    f32 m_fFadeInWeight;
    f32 m_fFadeInLeft;
    ANI_st_AnimSet* m_pstItem;
    ANI_st_AnimSet* m_pstNextItem;
    ANI_st_PlayState* m_pstPlayState;
};

// Animations that timeline keys start on top of the graph.
struct ANI_st_OverlayList {
    f32 m_fWeight;
    f32 m_fTargetWeight;
    f32 m_fFadeLeft;
    ENG_st_Array m_stEntries;  // ANI_st_OverlayEntry
};

struct ANI_st_GraphBinding {
    u16 m_hGraph;               // 0xFFFF when unbound
    ENG_st_Array m_stStates;    // ANI_st_ChannelState, one per node position
    ENG_st_Array m_stWeights;   // f32, one per link position
    ENG_st_Array m_stCursors;   // ANI_st_NodeCursor, one per animation node
    ENG_st_Array m_stParams;    // ANI_st_GraphParam
    ANI_st_OverlayList* m_pstOverlay;
    u8 m_ucPhaseDone;
};
