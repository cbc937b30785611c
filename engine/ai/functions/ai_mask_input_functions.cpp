/*
 * Gives AI code the mask block of the current object and the devices of the input manager. The
 * mask functions reach the block through Block, which only looks, or through MadeBlock, which
 * first has the object take one on. The input functions fetch the manager again at each call and
 * keep no pointer to it or to a device set; calls about one device split its handle through Set,
 * many of them by way of Ask, which supplies the neutral answer. Device texts are copied into
 * temporary strings before they go out, while typed text lives in one static buffer.
 */
#include "engine/ai/functions/ai_mask_input_functions.h"
#include "engine/ai/functions/ai_calling_frame.h"
#include "engine/ai/functions/ai_engine_handles.h"

#include "engine/ai/ai_context.h"
#include "engine/ai/ai_string_pool.h"
#include "engine/foundation/eng_language.h"
#include "engine/foundation/inp_manager.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_cell.h"

#include <bit>

namespace {

// ---------------------------------------------------------------- mask block
GAO_st_GameObject* Current() { return AI_g_pstContext ? AI_g_pstContext->m_pstTargetObject : nullptr; }

// The identity flag decides whether the object has a block, and the pointer is read only when that
// flag is set. Null also stands for no running context or no target object.
GAO_st_MaskBlock* Block()
{
    GAO_st_GameObject* o = Current();
    return o && (o->m_ulIdentityFlags & GAO_C_ulMaskBlock) ? o->m_pstMaskBlock : nullptr;
}

// Raises the identity flag when Block finds nothing and then asks Block again, so an identity
// change that yields no block still ends in null. Callers must test the result.
GAO_st_MaskBlock* MadeBlock()
{
    GAO_st_GameObject* o = Current();
    if (o && !Block())
        GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulMaskBlock);
    return Block();
}

// The bits are ORed in whole and are not limited to the mask, which only says what is cleared
// first. With the field at 0x00F3, bits 0x0100 and mask 0x000F, clearing leaves 0x00F0 and the
// result is 0x01F0. Bits above the low 16 are dropped.
void Change(u16 GAO_st_MaskBlock::*pField, s32 lBits, s32 lMask)
{
    if (GAO_st_MaskBlock* b = MadeBlock())
        b->*pField = u16(u32(lBits) | (b->*pField & ~u32(lMask)));
}

// True when at least one of the bits is set, not only when all are; a request for no bits is
// false.
bool Test(u16 GAO_st_MaskBlock::*pField, s32 lBits)
{
    const GAO_st_MaskBlock* b = Block();
    return b && (b->*pField & u32(lBits)) != 0;
}

// ---------------------------------------------------------------- input
// The device set of a handle and its device number; null without manager
// or for a set index past the count.
INP_cl_DeviceSet* Set(s32 lControl, u16* puwDevice)
{
    // The whole handle goes to the manager, which picks the set, and the low half becomes the
    // device number: 0x00020005 is device 5 of set 2. The number is written even when no set is
    // found.
    INP_cl_Manager* m = INP_fn_pGetManager();
    INP_cl_DeviceSet* s = m ? m->INP_fn_poGetSet(u32(lControl)) : nullptr;
    *puwDevice = u16(u32(lControl) & 0xFFFFu);
    return s;
}

// The device's answer, or the neutral value without one.
template <class R, class F>
R Ask(s32 lControl, R neutral, F f)
{
    // R is deduced from the neutral value, so the type of that argument decides what the device's
    // answer is converted to: 0 makes it s32, 0.0f makes it f32.
    u16 d;
    INP_cl_DeviceSet* s = Set(lControl, &d);
    return s ? R(f(s, d)) : neutral;
}

// Copies the text into a temporary string, so AI code does not hold the device's own memory. A
// null name or a failed copy becomes the empty text, never null.
const u16* NewWide(const char16_t* wsz)
{
    const u16* p = wsz ? AI_fn_wszNewTempWideString(reinterpret_cast<const u16*>(wsz)) : nullptr;
    return p ? p : AI_C_wszEmptyString;
}

// The program's one buffer for the typed text.
u16 s_awcTyped[INP_cl_Manager::c_ulTextCapacity + 1];

}  // namespace

// ---------------------------------------------------------------- mask block
bool AI_fn_bBitTestObjectMask(s32 lBits) { return Test(&GAO_st_MaskBlock::m_uwMask, lBits); }
void AI_fn_vBitChangeObjectMask(s32 lBits, s32 lMask) { Change(&GAO_st_MaskBlock::m_uwMask, lBits, lMask); }
bool AI_fn_bBitTestObjectMask2(s32 lBits) { return Test(&GAO_st_MaskBlock::m_uwWord, lBits); }
void AI_fn_vBitChangeObjectMask2(s32 lBits, s32 lMask) { Change(&GAO_st_MaskBlock::m_uwWord, lBits, lMask); }

// The block is made before the index is tested, so an index above 3 changes no byte but can still
// leave the object with a new block.
void AI_fn_vBitSetObjectValue(u32 ulIndex, s32 lValue)
{
    GAO_st_MaskBlock* b = MadeBlock();
    if (b && ulIndex < 4)
        b->m_aucBytes[ulIndex] = u8(lValue);
}

// 255 is also a value a byte can hold, so the answer alone does not tell a missing block from a
// stored 255.
u8 AI_fn_ucBitGetObjectValue(u32 ulIndex)
{
    const GAO_st_MaskBlock* b = Block();
    return b && ulIndex < 4 ? b->m_aucBytes[ulIndex] : 255;
}

// Uses Block and not MadeBlock, so unlike the single-byte setter it gives no block to an object
// without one. Byte 0 takes the lowest 8 bits: 0x04030201 is stored as 1, 2, 3, 4.
void AI_fn_vBitSetObjectWord(s32 lValue)
{
    if (GAO_st_MaskBlock* b = Block())
        for (u32 i = 0; i < 4; ++i)
            b->m_aucBytes[i] = u8(u32(lValue) >> (8 * i));
}

s32 AI_fn_lBitGetObjectWord()
{
    const GAO_st_MaskBlock* b = Block();
    if (!b)
        return 0;
    // The word is gathered unsigned, so that byte 3 may reach the top bit without a signed shift;
    // the order matches the setter, and a stored word reads back unchanged.
    u32 ul = 0;
    for (u32 i = 0; i < 4; ++i)
        ul |= u32(b->m_aucBytes[i]) << (8 * i);
    return s32(ul);
}

// ---------------------------------------------------------------- input
u16 AI_fn_uwInpGetControlCount()
{
    INP_cl_Manager* m = INP_fn_pGetManager();
    return m ? m->INP_fn_uwGetDeviceCount() : 0;
}

// Only the low 16 bits of the number are used, so 65537 asks for device 1.
s32 AI_fn_lInpGetControlByNumber(s32 lNumber)
{
    INP_cl_Manager* m = INP_fn_pGetManager();
    return m ? s32(m->INP_fn_ulGetDeviceByNumber(u16(lNumber))) : 0;
}

s32 AI_fn_lInpFindControlByName(const char* szName)
{
    INP_cl_Manager* m = INP_fn_pGetManager();
    const s32 l = m && szName ? s32(m->INP_fn_ulFindDeviceByGuid(szName)) : 0;
    // The string is released whether or not a device was found, and only after the look-up has
    // read it. The caller must not use it again.
    AI_fn_vFreeTempString(szName);
    return l;
}

s32 AI_fn_lInpFindControlByCode(s32 lCode)
{
    INP_cl_Manager* m = INP_fn_pGetManager();
    return m ? s32(m->INP_fn_ulFindDeviceByCode(u32(lCode))) : 0;
}

s32 AI_fn_lInpControlQueryA(s32 lControl)
{
    return Ask(lControl, 0, [&](INP_cl_DeviceSet* s, u16 d) { return s->ucGetCategory(d); });
}

s32 AI_fn_lInpControlQueryB(s32 lControl)
{
    return Ask(lControl, 0, [&](INP_cl_DeviceSet* s, u16 d) { return s->ucGetControllerKind(d); });
}

s32 AI_fn_lInpControlQueryC(s32 lControl)
{
    return Ask(lControl, 0, [&](INP_cl_DeviceSet* s, u16 d) { return s->ucGetConnectionState(d); });
}

// A missing set, a missing identifier and a failed string copy all end in the empty text, so the
// caller gets no null.
const char* AI_fn_szInpGetControlGuid(s32 lControl)
{
    u16 d;
    INP_cl_DeviceSet* s = Set(lControl, &d);
    const ENG_st_Guid* g = s ? s->pGetInstanceGuid(d) : nullptr;
    const char* sz = g ? AI_fn_szNewTempString(ENG_fn_szGuidToText(g)) : nullptr;
    return sz ? sz : AI_C_szEmptyString;
}

const u16* AI_fn_szInpGetControlName(s32 lControl)
{
    return Ask(lControl, AI_C_wszEmptyString,
               [&](INP_cl_DeviceSet* s, u16 d) { return NewWide(s->pwszGetName(d)); });
}

f32 AI_fn_fInpGetSmallestValue()
{
    INP_cl_Manager* m = INP_fn_pGetManager();
    return m ? m->INP_fn_fGetIdleTime() : 0.0f;
}

// This is the idle time of one device; the value of a single control comes from
// AI_fn_fInpControlQueryE.
f32 AI_fn_fInpGetControlValue(s32 lControl)
{
    return Ask(lControl, 0.0f, [&](INP_cl_DeviceSet* s, u16 d) { return s->fGetIdleTime(d); });
}

u8 AI_fn_ucInpGetControlByte(s32 lControl)
{
    return Ask(lControl, 0, [&](INP_cl_DeviceSet* s, u16 d) { return u8(s->ulGetControlCount(d)); });
}

s32 AI_fn_lInpControlQueryD(s32 lControl, s32 lB)
{
    return Ask(lControl, 0, [&](INP_cl_DeviceSet* s, u16 d) { return s->ucGetControlKind(d, u32(lB)); });
}

f32 AI_fn_fInpControlQueryE(s32 lControl, s32 lB)
{
    return Ask(lControl, 0.0f, [&](INP_cl_DeviceSet* s, u16 d) { return s->fGetValue(d, u32(lB)); });
}

const u16* AI_fn_szInpControlText(s32 lControl, s32 lB)
{
    return Ask(lControl, AI_C_wszEmptyString,
               [&](INP_cl_DeviceSet* s, u16 d) { return NewWide(s->pwszGetControlName(d, u32(lB))); });
}

s32 AI_fn_lInpControlQueryF(s32 lControl, s32 lB)
{
    return Ask(lControl, -1, [&](INP_cl_DeviceSet* s, u16 d) { return s->lGetStandardControl(d, u32(lB)); });
}

bool AI_fn_bInpControlTest(s32 lControl, s32 lB)
{
    u16 d;
    INP_cl_DeviceSet* s = Set(lControl, &d);
    return s && s->bTestControl(d, u32(lB), 0, false);
}

// The released and pressed tests hand the whole handle to the manager and do not split it through
// Set.
bool AI_fn_bInpIsReleased(s32 lControl, s32 lB)
{
    INP_cl_Manager* m = INP_fn_pGetManager();
    return m && m->INP_fn_bIsControlReleased(u32(lControl), u32(lB), 0);
}

bool AI_fn_bInpIsPressed(s32 lControl, s32 lB)
{
    INP_cl_Manager* m = INP_fn_pGetManager();
    return m && m->INP_fn_bIsControlPressed(u32(lControl), u32(lB), 0);
}

// The length is cut to the buffer's capacity, which leaves the one extra element for the closing
// 0. Without a manager the length stays 0 and the same buffer is returned as an empty text.
const u16* AI_fn_szInpTakeTypedText()
{
    INP_cl_Manager* m = INP_fn_pGetManager();
    u32 n = 0;
    if (m) {
        n = m->INP_fn_ulGetTextLength();
        if (n > INP_cl_Manager::c_ulTextCapacity)
            n = INP_cl_Manager::c_ulTextCapacity;
        const char16_t* p = m->INP_fn_pwszGetText();
        for (u32 i = 0; i < n; ++i)
            s_awcTyped[i] = u16(p[i]);
        // Clearing must follow the copy, since p points at the text the manager holds.
        m->INP_fn_vClearText();
    }
    s_awcTyped[n] = 0;
    return s_awcTyped;
}

void AI_fn_vInpResetAll()
{
    if (INP_cl_Manager* m = INP_fn_pGetManager())
        m->INP_fn_vResetAllStates();
}

void AI_fn_vInpResetControl(s32 lControl)
{
    if (INP_cl_Manager* m = INP_fn_pGetManager())
        m->INP_fn_vResetDeviceState(u32(lControl));
}

// The first two cells of the record are pointers and the other three are the bits of floats, taken
// over unconverted: 0x3F000000 means 0.5. The size and the memory behind the record are checked
// before a cell is read, and a curve that fails its check means that nothing plays.
void AI_fn_vInpPlayEffect(s32 lControl, s32 lB, const u32* pulRecord, s32 lSize)
{
    constexpr s32 kRecordSize = 20;
    INP_cl_Manager* m = INP_fn_pGetManager();
    if (!m || lSize != kRecordSize || !pulRecord || !AI_fn_bBlockHolds(3021, pulRecord, u32(kRecordSize)))
        return;
    // The pad's effect keeps both curves, with a reference each, for frames
    // after this call: each must be an animated value the loader still holds.
    auto* pLeft = static_cast<MTH_st_SharedAnimValue*>(
        AI_fn_pLiveResource(3021, Trov::CellToPointer(pulRecord[0]), AI_C_uwTypeSharedAnimValue));
    auto* pRight = static_cast<MTH_st_SharedAnimValue*>(
        AI_fn_pLiveResource(3021, Trov::CellToPointer(pulRecord[1]), AI_C_uwTypeSharedAnimValue));
    if (!pLeft || !pRight)
        return;
    m->INP_fn_vPlayVibration(u32(lControl), u8(lB), pLeft, pRight, std::bit_cast<f32>(pulRecord[2]),
                             std::bit_cast<f32>(pulRecord[3]), std::bit_cast<f32>(pulRecord[4]));
}

void AI_fn_vInpSetVibration(s32 lDevice, s32 lMotor, f32 fStrength)
{
    if (INP_cl_Manager* m = INP_fn_pGetManager())
        m->INP_fn_vSetVibration(u32(lDevice), lMotor, fStrength);
}

void AI_fn_vInpEffectsPause()
{
    if (INP_cl_Manager* m = INP_fn_pGetManager())
        m->INP_fn_vPauseVibration();
}

void AI_fn_vInpEffectsResume()
{
    if (INP_cl_Manager* m = INP_fn_pGetManager())
        m->INP_fn_vResumeVibration();
}
