/*
 * Queues typed requests on AI objects, reads and ends those of the calling object, and does vector
 * maths in the XY plane. Each queue template fixes the request type at compile time, fills in the
 * fields its parameters give and leaves the core call to one shared helper. The getters of the
 * head request fetch it anew on each call, so two getters can see different requests if the queue
 * changes between them. The two functions that give a direction share one normalising routine with
 * a fallback.
 */
#include "engine/ai/functions/ai_request_functions.h"

#include "engine/ai/ai_context.h"
#include "engine/ai/ai_requests.h"
#include "engine/ai/functions/ai_calling_frame.h"

#include <cmath>

namespace {

// A value or amount of exactly -1 cannot be told from one that was left out.
constexpr f32 kNotGiven = -1.0f;
// The byte counterpart of kNotGiven; as bytes are cut from wider numbers, 511 also ends as 255 and
// reads as not given.
constexpr u8 kNoByte = 255;

// The fields of a queued request; those a row does not give keep these.
struct Fields {
    // Unlike the floats and bytes, data and number have no mark for absence: a given 0 and a
    // missing one queue the same.
    u32 m_ulData = 0;
    s32 m_lNumber = 0;
    f32 m_fValue = kNotGiven;
    const MTH_st_Vector3* m_pPosition = nullptr;
    f32 m_fAmount = kNotGiven;
    u8 m_ucByteA = kNoByte;
    u8 m_ucByteB = kNoByte;
};

// Common path of all the queue templates. Priority and tag are narrowed here: priority 256 reaches
// the core as 0 and tag 65536 as 0, so callers must stay within 255 and 65535.
s32 Queue(GAO_st_GameObject* pObject, u32 ulType, u32 ulPriority, const Fields& f, u32 ulTag)
{
    // The core takes the address of the first component, which relies on x, y and z lying one
    // after another. A missing position stays null, so the core can tell it from the origin.
    const f32* pfPosition = f.m_pPosition ? &f.m_pPosition->x : nullptr;
    return AI_fn_lQueueRequest(pObject, ulType, u8(ulPriority), f.m_ulData, u32(f.m_lNumber), f.m_fValue, pfPosition,
                               f.m_fAmount, f.m_ucByteA, f.m_ucByteB, u16(ulTag));
}

// The request comes back by value, so the getters hold no pointer into the request pool.
AI_st_Request Head()
{
    return AI_fn_stGetActiveRequest(AI_fn_pstCallingObject());
}

// Writes the unit vector of (x, y): (3, 4) has length 5 and gives (0.6, 0.8, 0). A length equal to
// epsilon is still normalised.
void Planar(MTH_st_Vector3* pOut, f32 x, f32 y, const MTH_st_Vector3* pFallback, f32 fEpsilon)
{
    if (!pOut)
        return;
    const f32 fLength = std::sqrt(x * x + y * y);
    // The second test covers an epsilon of zero or less, where a length of 0 would pass the first
    // and be divided by. Being negated, it also sends a NaN length to the fallback.
    if (fEpsilon > std::fabs(fLength) || !(fLength > 0.0f))
        *pOut = pFallback ? *pFallback : MTH_st_Vector3{1.0f, 0.0f, 0.0f};
    else
        *pOut = MTH_st_Vector3{x / fLength, y / fLength, 0.0f};
}

}  // namespace

template <u32 T>
u32 AI_fn_ulReqSetSlot(u32 ulActivation, u32 ulStart, u32 ulStop)
{
    const AI_st_Context* c = AI_g_pstContext;
    // The model comes from the context, so without one there is nothing to give a slot to. The
    // three entries keep their low byte: 300 becomes 44.
    return c ? AI_fn_ulSetRequestSlot(AI_fn_pstCallingObject(), c->m_pstCurrentModel, T, u8(ulActivation), u8(ulStart),
                                      u8(ulStop))
             : 0;
}

// Every queue template starts from fresh Fields, so what its parameters do not give goes out with
// the defaults; here the value leaves as -1 and both bytes as 255.
template <u32 T>
s32 AI_fn_lReqQueuePositionAmount(GAO_st_GameObject* o, u32 p, const MTH_st_Vector3* v, f32 fAmount, u32 ulTag)
{
    Fields f;
    f.m_pPosition = v;
    f.m_fAmount = fAmount;
    return Queue(o, T, p, f, ulTag);
}

template <u32 T>
s32 AI_fn_lReqQueueDataAmount(GAO_st_GameObject* o, u32 p, u32 ulData, f32 fAmount, u32 ulTag)
{
    Fields f;
    f.m_ulData = ulData;
    f.m_fAmount = fAmount;
    return Queue(o, T, p, f, ulTag);
}

template <u32 T>
s32 AI_fn_lReqQueueByteA(GAO_st_GameObject* o, u32 p, u32 ulByte, u32 ulTag)
{
    Fields f;
    // Only the low byte is kept: 258 queues as 2.
    f.m_ucByteA = u8(ulByte);
    return Queue(o, T, p, f, ulTag);
}

template <u32 T>
s32 AI_fn_lReqQueueByteB(GAO_st_GameObject* o, u32 p, u32 ulByte, u32 ulTag)
{
    Fields f;
    f.m_ucByteB = u8(ulByte);
    return Queue(o, T, p, f, ulTag);
}

// Amount comes before value here, but the core takes the value first and the amount after the
// position. Setting the fields by name keeps the two floats from being swapped.
template <u32 T>
s32 AI_fn_lReqQueuePositionAmountValue(GAO_st_GameObject* o, u32 p, const MTH_st_Vector3* v, f32 fAmount, f32 fValue,
                                       u32 ulTag)
{
    Fields f;
    f.m_pPosition = v;
    f.m_fAmount = fAmount;
    f.m_fValue = fValue;
    return Queue(o, T, p, f, ulTag);
}

template <u32 T>
s32 AI_fn_lReqQueueDataValue(GAO_st_GameObject* o, u32 p, u32 ulData, f32 fValue, u32 ulTag)
{
    Fields f;
    f.m_ulData = ulData;
    f.m_fValue = fValue;
    return Queue(o, T, p, f, ulTag);
}

// The data word keeps all its 32 bits, unlike the bytes and the tag.
template <u32 T>
s32 AI_fn_lReqQueueData(GAO_st_GameObject* o, u32 p, u32 ulData, u32 ulTag)
{
    Fields f;
    f.m_ulData = ulData;
    return Queue(o, T, p, f, ulTag);
}

template <u32 T>
s32 AI_fn_lReqQueuePositionNumberValue(GAO_st_GameObject* o, u32 p, const MTH_st_Vector3* v, s32 lNumber, f32 fValue,
                                       u32 ulTag)
{
    Fields f;
    f.m_pPosition = v;
    f.m_lNumber = lNumber;
    f.m_fValue = fValue;
    return Queue(o, T, p, f, ulTag);
}

// The types each id serves.
template u32 AI_fn_ulReqSetSlot<0>(u32, u32, u32);
template u32 AI_fn_ulReqSetSlot<1>(u32, u32, u32);
template u32 AI_fn_ulReqSetSlot<2>(u32, u32, u32);
template u32 AI_fn_ulReqSetSlot<3>(u32, u32, u32);
template u32 AI_fn_ulReqSetSlot<4>(u32, u32, u32);
template u32 AI_fn_ulReqSetSlot<5>(u32, u32, u32);
template u32 AI_fn_ulReqSetSlot<6>(u32, u32, u32);
template u32 AI_fn_ulReqSetSlot<7>(u32, u32, u32);
template u32 AI_fn_ulReqSetSlot<8>(u32, u32, u32);
template u32 AI_fn_ulReqSetSlot<9>(u32, u32, u32);
template u32 AI_fn_ulReqSetSlot<10>(u32, u32, u32);
template u32 AI_fn_ulReqSetSlot<11>(u32, u32, u32);
template u32 AI_fn_ulReqSetSlot<12>(u32, u32, u32);
template u32 AI_fn_ulReqSetSlot<13>(u32, u32, u32);
template u32 AI_fn_ulReqSetSlot<14>(u32, u32, u32);
// The template bodies are in this source file, so each pairing of template and type used elsewhere
// needs its line here; without it the program fails to link.
template s32 AI_fn_lReqQueuePositionAmount<2>(GAO_st_GameObject*, u32, const MTH_st_Vector3*, f32, u32);
template s32 AI_fn_lReqQueueDataAmount<3>(GAO_st_GameObject*, u32, u32, f32, u32);
template s32 AI_fn_lReqQueueDataAmount<1>(GAO_st_GameObject*, u32, u32, f32, u32);
template s32 AI_fn_lReqQueueByteA<7>(GAO_st_GameObject*, u32, u32, u32);
template s32 AI_fn_lReqQueuePositionAmountValue<4>(GAO_st_GameObject*, u32, const MTH_st_Vector3*, f32, f32, u32);
template s32 AI_fn_lReqQueueDataValue<5>(GAO_st_GameObject*, u32, u32, f32, u32);
template s32 AI_fn_lReqQueueDataAmount<6>(GAO_st_GameObject*, u32, u32, f32, u32);
template s32 AI_fn_lReqQueueData<10>(GAO_st_GameObject*, u32, u32, u32);
template s32 AI_fn_lReqQueuePositionNumberValue<0>(GAO_st_GameObject*, u32, const MTH_st_Vector3*, s32, f32, u32);
template s32 AI_fn_lReqQueuePositionNumberValue<8>(GAO_st_GameObject*, u32, const MTH_st_Vector3*, s32, f32, u32);
template s32 AI_fn_lReqQueuePositionNumberValue<9>(GAO_st_GameObject*, u32, const MTH_st_Vector3*, s32, f32, u32);
template s32 AI_fn_lReqQueueByteB<11>(GAO_st_GameObject*, u32, u32, u32);
template s32 AI_fn_lReqQueueByteA<12>(GAO_st_GameObject*, u32, u32, u32);
template s32 AI_fn_lReqQueueByteA<13>(GAO_st_GameObject*, u32, u32, u32);
template s32 AI_fn_lReqQueueByteA<14>(GAO_st_GameObject*, u32, u32, u32);

u8 AI_fn_ucReqGetPriority()
{
    return Head().m_ucPriority;
}

u8 AI_fn_ucReqGetByteA()
{
    return Head().m_ucFirstByte;
}

u8 AI_fn_ucReqGetByteB()
{
    return Head().m_ucSecondByte;
}

u32 AI_fn_poReqGetData()
{
    return Head().m_ulData;
}

s32 AI_fn_lReqGetNumber()
{
    // Undoes the cast made in Queue: -5 is handed to the core as 4294967291 and comes back as -5.
    return s32(Head().m_ulValue);
}

f32 AI_fn_fReqGetValue()
{
    // The record names its floats by their order in the core call: the value is the first, the
    // amount the second.
    return Head().m_fFirst;
}

f32 AI_fn_fReqGetAmount()
{
    return Head().m_fSecond;
}

void AI_fn_stReqGetPosition(MTH_st_Vector3* pOut)
{
    const AI_st_Request r = Head();
    if (pOut)
        *pOut = MTH_st_Vector3{r.m_afPosition[0], r.m_afPosition[1], r.m_afPosition[2]};
}

u8 AI_fn_ucReqGetCount()
{
    // The count is cut to a byte, so 256 queued requests would read as 0.
    return u8(AI_fn_ulGetRequestCount(AI_fn_pstCallingObject()));
}

u8 AI_fn_ucReqGetType(u32 ulIndex)
{
    // The index wraps at 256: asking for 256 answers for the head again.
    return u8(AI_fn_lGetRequestKind(AI_fn_pstCallingObject(), ulIndex & 0xFFu));
}

void AI_fn_vReqEndHead()
{
    AI_fn_pFinishRequest(AI_fn_pstCallingObject());
}

void AI_fn_vReqEndPriorityRequests()
{
    AI_fn_pReturnToDefaultRequest(AI_fn_pstCallingObject());
}

f32 AI_fn_fVecCrossXY(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB)
{
    // The z of the full cross product, whose sign tells the side: (1, 0) with (0, 1) gives 1,
    // swapped it gives -1. Parallel vectors give 0, as does a missing one.
    return pA && pB ? pA->x * pB->y - pA->y * pB->x : 0.0f;
}

f32 AI_fn_fVecDotXY(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB)
{
    // (1, 2) with (3, 4) gives 11; a missing vector answers 0, just as perpendicular ones do.
    return pA && pB ? pA->x * pB->x + pA->y * pB->y : 0.0f;
}

f32 AI_fn_fVecLengthXY(const MTH_st_Vector3* pA)
{
    return pA ? std::sqrt(pA->x * pA->x + pA->y * pA->y) : 0.0f;
}

void AI_fn_stVecNormalizeXY(MTH_st_Vector3* pOut, const MTH_st_Vector3* pA, const MTH_st_Vector3* pFallback,
                            f32 fEpsilon)
{
    // A missing vector counts as (0, 0), which has no direction and ends in the fallback. The
    // components go by value, so pOut may be the same vector as pA.
    Planar(pOut, pA ? pA->x : 0.0f, pA ? pA->y : 0.0f, pFallback, fEpsilon);
}

void AI_fn_stVecDirectionXY(MTH_st_Vector3* pOut, const MTH_st_Vector3* pFrom, const MTH_st_Vector3* pTo,
                            const MTH_st_Vector3* pFallback, f32 fEpsilon)
{
    // The difference is pFrom minus pTo, so the result points towards pFrom: pFrom (5, 0) and pTo
    // (2, 0) give (1, 0, 0). If either is missing, the fallback is used.
    const f32 x = pFrom && pTo ? pFrom->x - pTo->x : 0.0f;
    const f32 y = pFrom && pTo ? pFrom->y - pTo->y : 0.0f;
    Planar(pOut, x, y, pFallback, fEpsilon);
}
