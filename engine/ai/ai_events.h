#pragma once
// Events: numbered broadcasts (0 to 999) to which AI tracks subscribe. A
// track registers for an event with the state it wants to run; raising the
// event runs every registered track in that state as a nested run, for all
// registrations or only for those of a list of objects. An object may stand
// in as proxy for others over a range of events, so that a list raise
// naming the proxy reaches their registrations. Each event can be given,
// once per world, typed parameters that the raiser fills and the handlers
// read: 32-bit values, byte blocks, vectors from a shared pool and records
// of up to 128 bytes read and written through cursors. Once per frame the
// notification reports queued on objects are raised as events.
//
// One fixed store; every list is index links inside it, so nothing is
// allocated after start-up. Registrations, proxies, parameter slots, vectors,
// record slots, codes and nesting are bounded: what would not fit is refused
// whole (logged) and the store is left as it was.
#include "trov/core/trov_types.h"

struct AI_st_ObjectAI;
struct AI_st_Model;
struct GAO_st_GameObject;
struct GAO_st_Report;
struct MTH_st_Matrix;
struct MTH_st_Vector3;

constexpr u32 AI_C_ulEvents = 1000;
constexpr u32 AI_C_ulRegistrations = 10000;
constexpr u32 AI_C_ulProxies = 4096;
constexpr u32 AI_C_ulParameterSlots = 2000;
constexpr u32 AI_C_ulEventVectors = 1000;
constexpr u32 AI_C_ulRecordSlots = 16;
constexpr u32 AI_C_ulRecordBytes = 128;
constexpr u32 AI_C_ulEventCodes = 16;
constexpr u32 AI_C_ulEventNesting = 16;
constexpr u16 AI_C_uwEventEnd = 0xFFFF;
constexpr u16 AI_C_uwEventFirst = 0xFFEE;  // previous link of a list's first element
constexpr u16 AI_C_uwNoRunState = 0xFFFF;
constexpr u16 AI_C_uwProxiesFull = 0xFFFF;

// Event flags.
enum : u8 {
    AI_C_ucEventListsReady = 0x1,  // the two u16 fields are valid
    AI_C_ucEventDefined = 0x2,
    AI_C_ucEventRedefined = 0x4,  // a second definition was attempted
};

// Parameter codes.
enum : u8 {
    AI_C_ucParamInt = 1,
    AI_C_ucParamFloat = 2,
    AI_C_ucParamObject = 3,
    AI_C_ucParamVector = 4,
    AI_C_ucParamBlock = 5,
    AI_C_ucParamString = 6,
    AI_C_ucParamRecord = 0x80,  // + the record slot
};

struct AI_st_EventEntry {
    u16 m_uwRegistrations;
    u16 m_uwParameters;
    u8 m_ucParameterCount;
    u8 m_ucFlags;
};

struct AI_st_EventRegistration {
    GAO_st_GameObject* m_pstObject;  // null when free
    u16 m_uwNext;      // of the event, or the next free record
    u16 m_uwPrevious;  // of the event, AI_C_uwEventFirst for the first
    u8 m_ucTrack;
    u8 m_ucState;
    u16 m_uwNextOfBlock;
    u16 m_uwPreviousOfBlock;
    u16 m_uwEvent;  // AI_C_uwEventEnd when free
    GAO_st_GameObject* m_pstProxy;
    // The object's AI block when registered: a block's list head left behind
    // by a store reset is never taken for the block's.
    AI_st_ObjectAI* m_pstBlock;
};

struct AI_st_EventProxy {
    GAO_st_GameObject* m_pstRepresented;
    GAO_st_GameObject* m_pstProxy;
    u16 m_uwFirst;  // AI_C_uwEventEnd when free
    u16 m_uwLast;   // the free-list link while free
};

struct AI_st_EventParameter {
    u32 m_ulA;
    u32 m_ulB;
    u8 m_ucCode;
};

struct AI_st_EventRecordSlot {
    u8 m_ucInUse;
    u8 m_aucData[AI_C_ulRecordBytes];
};

struct AI_st_EventStore {
    AI_st_EventEntry m_astEvents[AI_C_ulEvents];
    AI_st_EventRegistration m_astRegistrations[AI_C_ulRegistrations];
    u16 m_uwFreeRegistration;
    AI_st_EventProxy m_astProxies[AI_C_ulProxies];
    u16 m_uwFreeProxy;
    s8 m_cRaiseDepth;  // -1: no raise runs
    u32 m_aulRaisedEvents[AI_C_ulEventNesting];
    u16 m_auwIterators[AI_C_ulEventNesting];
    GAO_st_GameObject* m_pstRaiser;
    s8 m_cRunDepth;  // -1: no registration runs
    u8 m_aucRunSavedState[AI_C_ulEventNesting];
    AI_st_ObjectAI* m_apstRunBlock[AI_C_ulEventNesting];
    u8 m_aucRunTrack[AI_C_ulEventNesting];
    AI_st_EventParameter m_astParameters[AI_C_ulParameterSlots];
    // Parameter runs are never given back while the world lasts: the free
    // area is the never-used tail from this slot on.
    u16 m_uwFreeParameters;
    f32 m_aafVectors[AI_C_ulEventVectors][3];
    u16 m_uwFreeVector;
    u8 m_aucCodes[AI_C_ulEventCodes];
    s32 m_lDefining;  // the event being defined
    u8 m_ucCodeCount;
    u8 m_ucDefining;
    AI_st_EventRecordSlot m_astRecords[AI_C_ulRecordSlots];
};

// Made at AI start-up; null before and after.
extern AI_st_EventStore* AI_g_pstEventStore;
bool AI_fn_bCreateEventStore();
void AI_fn_vFreeEventStore();
// Every event uninitialised, every record free (start-up, world change).
void AI_fn_vInitEventStore(AI_st_EventStore* pStore);
// Each AI frame: no raise and no registration runs.
void AI_fn_vResetEventNesting();

// ---- definitions ----
// Begins the definition of e. A defined e only records the attempt; an open
// definition of another event is abandoned (logged).
void AI_fn_vBeginDefinition(u32 ulEvent);
void AI_fn_vBeginEventDefinition(u32 ulEvent);
// Appends a code to the open definition; AI_C_ucParamRecord takes the first
// free record slot. Refused (logged) past 16 codes or without a free record
// slot; nothing without an open definition.
void AI_fn_vPushEventCode(u8 ucCode);
// Ends the open definition: a run of parameter slots, a vector per vector
// code. Without room it is refused (logged): the event stays undefined and
// the record slots the definition took are given back.
void AI_fn_vEndEventDefinition();
bool AI_fn_bIsEventDefined(u32 ulEvent);

// ---- registrations ----
// Registers the object's track running the model for e with state s, once.
// Answers the registration, -1 when refused (no AI block or track, e not
// below 1,000, no free record).
s32 AI_fn_lRegisterForEvent(GAO_st_GameObject* pObject, const AI_st_Model* pModel, u32 ulEvent, u8 ucState);
// Answers the registrations removed.
s32 AI_fn_lUnregisterFromEvent(u32 ulEvent, GAO_st_GameObject* pObject, const AI_st_Model* pModel, u8 ucState);
// Removes every registration of the AI block and empties its list.
void AI_fn_vRemoveBlockRegistrations(AI_st_ObjectAI* pBlock);
// Registrations of e (for tests and the console).
u32 AI_fn_ulCountRegistrations(u32 ulEvent);

// ---- raising ----
void AI_fn_vRaiseEvent(GAO_st_GameObject* pRaiser, u32 ulEvent, bool bActiveOnly);
// Only registrations whose object or proxy is listed (at most 255).
void AI_fn_vRaiseEventForObjects(u32 ulEvent, GAO_st_GameObject* pRaiser, GAO_st_GameObject* const* ppObjects,
                                 u32 ulCount, bool bActiveOnly);
// The state the block's track had before the outermost event run of the
// block started; AI_C_uwNoRunState when none runs.
u16 AI_fn_sEventRunState(const AI_st_ObjectAI* pBlock);
// The event raised at the current depth, -1 when none.
s32 AI_fn_lCurrentEvent();
// Whether an event runs this track of the block now.
bool AI_fn_bTrackRunByEvent(const AI_st_ObjectAI* pBlock, u8 ucTrack);
GAO_st_GameObject* AI_fn_pstRaisingObject();

// ---- proxies ----
// The current object stands in for the listed objects over events
// first..last. Answers 0, or AI_C_uwProxiesFull when the entries ran out
// (the remaining objects are skipped).
s32 AI_fn_lSetProxy(u32 ulFirst, u32 ulLast, GAO_st_GameObject* pProxy, GAO_st_GameObject* const* ppObjects,
                    u32 ulCount);
void AI_fn_vClearProxy(u32 ulCount, GAO_st_GameObject* pProxy, GAO_st_GameObject* const* ppObjects, u32 ulFirst,
                       u32 ulLast);

// ---- parameters (event e, parameter i from 1) ----
// Absent parameters read 0 (null, (0, 0, 0)) and take no writes.
u32 AI_fn_ulGetEventParam(u32 ulEvent, u32 i);
void AI_fn_vSetEventParam(u32 ulEvent, u32 i, u32 ulValue);
f32 AI_fn_fGetEventParam(u32 ulEvent, u32 i);
void AI_fn_vSetEventParamFloat(u32 ulEvent, u32 i, f32 fValue);
void AI_fn_vSetEventParamPair(u32 ulEvent, u32 i, u32 ulA, u32 ulB);
bool AI_fn_bGetEventParamPair(u32 ulEvent, u32 i, u32* pulA, u32* pulB);
void AI_fn_vGetEventParamVector(u32 ulEvent, u32 i, MTH_st_Vector3* pOut);
void AI_fn_vSetEventParamVector(u32 ulEvent, u32 i, const MTH_st_Vector3* pVector);
// A block parameter: copies at most ulCapacity of its bytes; answers its size.
u32 AI_fn_ulCopyEventBlock(u32 ulEvent, u32 i, void* pOut, u32 ulCapacity);
// Pushes a block parameter as message arguments are pushed; its size.
u32 AI_fn_ulPushEventBlock(u32 ulEvent, u32 i);
// Records: a byte, a 32-bit value, a float or a vector at the read or write
// offset, which advances by 1, 4, 4 or 12. A value that would end past the
// 128 bytes is not written (and reads 0); the offset stays.
u8 AI_fn_ucReadRecordByte(u32 ulEvent, u32 i);
u32 AI_fn_ulReadRecordWord(u32 ulEvent, u32 i);
f32 AI_fn_fReadRecordFloat(u32 ulEvent, u32 i);
void AI_fn_vReadRecordVector(u32 ulEvent, u32 i, MTH_st_Vector3* pOut);
bool AI_fn_bWriteRecordByte(u32 ulEvent, u32 i, u8 ucValue);
bool AI_fn_bWriteRecordWord(u32 ulEvent, u32 i, u32 ulValue);
bool AI_fn_bWriteRecordFloat(u32 ulEvent, u32 i, f32 fValue);
bool AI_fn_bWriteRecordVector(u32 ulEvent, u32 i, const MTH_st_Vector3* pVector);
void AI_fn_vRewindRecordRead(u32 ulEvent, u32 i);
void AI_fn_vRewindRecordWrite(u32 ulEvent, u32 i);
// A matrix as its rotation's quaternion (16 bytes), then its translation.
void AI_fn_vWriteRecordMatrix(const MTH_st_Matrix* pMatrix, u32 ulEvent, u32 i);
void AI_fn_vReadRecordMatrix(MTH_st_Matrix* pMatrix, u32 ulEvent, u32 i);

// ---- sequence events ----
// The entry of the current object's sequence module whose event is being
// raised (engine functions read it); -1 outside such a delivery.
extern s32 AI_g_lSequenceEventIndex;

// ---- notification reports ----
// The report being raised (engine functions read it).
extern u32 AI_g_ulReportIndex;
// Raises the object's notification reports as events, then lets the list go.
void AI_fn_vDispatchObjectReports(GAO_st_GameObject* pObject);
// One report of the object, as report i.
void AI_fn_vDispatchReport(GAO_st_GameObject* pObject, const GAO_st_Report* pReport, u32 i);
