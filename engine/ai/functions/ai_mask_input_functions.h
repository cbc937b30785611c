#pragma once
// Engine functions of the object-mask block (two 16-bit masks and four value
// bytes any game object may carry) and of the input manager's devices: the
// device count and look-ups, their tests and values, typed text and
// vibration. A "control" in AI code is a device handle (set index << 16 |
// device number); without an input manager, or for a handle whose set index
// is not below the set count, every input function does nothing and answers
// 0, 0.0, false or the empty text (-1 for id 3014).
#include "trov/core/trov_types.h"

// ---- object mask block: getters answer false or 255 without a block,
// setters make it first.
bool AI_fn_bBitTestObjectMask(s32 lBits);
// Mask 1 = bits OR (mask 1 without the bits of mask).
void AI_fn_vBitChangeObjectMask(s32 lBits, s32 lMask);
bool AI_fn_bBitTestObjectMask2(s32 lBits);
void AI_fn_vBitChangeObjectMask2(s32 lBits, s32 lMask);
// Value byte index (0 to 3) = the value's low 8 bits.
void AI_fn_vBitSetObjectValue(u32 ulIndex, s32 lValue);
u8 AI_fn_ucBitGetObjectValue(u32 ulIndex);
// The four value bytes as one word; nothing (0) without a block.
void AI_fn_vBitSetObjectWord(s32 lValue);
s32 AI_fn_lBitGetObjectWord();

// ---- input devices
u16 AI_fn_uwInpGetControlCount();
s32 AI_fn_lInpGetControlByNumber(s32 lNumber);
// By the text of the device's instance identifier; the string is released.
s32 AI_fn_lInpFindControlByName(const char* szName);
s32 AI_fn_lInpFindControlByCode(s32 lCode);
// Category, controller kind and connection state of the device.
s32 AI_fn_lInpControlQueryA(s32 lControl);
s32 AI_fn_lInpControlQueryB(s32 lControl);
s32 AI_fn_lInpControlQueryC(s32 lControl);
const char* AI_fn_szInpGetControlGuid(s32 lControl);
const u16* AI_fn_szInpGetControlName(s32 lControl);
// The manager's idle time: the smallest over its devices.
f32 AI_fn_fInpGetSmallestValue();
f32 AI_fn_fInpGetControlValue(s32 lControl);
// The device's control count.
u8 AI_fn_ucInpGetControlByte(s32 lControl);
// Kind, value and name of control b of the device.
s32 AI_fn_lInpControlQueryD(s32 lControl, s32 lB);
f32 AI_fn_fInpControlQueryE(s32 lControl, s32 lB);
const u16* AI_fn_szInpControlText(s32 lControl, s32 lB);
// The device's control for standard action b; -1 without one.
s32 AI_fn_lInpControlQueryF(s32 lControl, s32 lB);
bool AI_fn_bInpControlTest(s32 lControl, s32 lB);
bool AI_fn_bInpIsReleased(s32 lControl, s32 lB);
bool AI_fn_bInpIsPressed(s32 lControl, s32 lB);
// The typed text in one buffer of the program (overwritten by the next
// call), the manager's text emptied.
const u16* AI_fn_szInpTakeTypedText();
void AI_fn_vInpResetAll();
void AI_fn_vInpResetControl(s32 lControl);
// With a record of 20 bytes {left curve, right curve, duration, fade in,
// fade out}: the vibration plays on slot b of the device.
void AI_fn_vInpPlayEffect(s32 lControl, s32 lB, const u32* pulRecord, s32 lSize);
// Holds motor 0 (left) or 1 (right) of the device at a strength from 0 to 1.
void AI_fn_vInpSetVibration(s32 lDevice, s32 lMotor, f32 fStrength);
void AI_fn_vInpEffectsPause();
void AI_fn_vInpEffectsResume();
