#pragma once
// Network start-up of the core library: the socket subsystem is started once
// and stopped once; the local host name and its first address are read at
// start. Trov::Init starts it (a network that does not start is only a
// warning: the console servers then stay idle) and Trov::Shutdown stops it.
#include "trov/core/trov_error.h"
#include "trov/core/trov_types.h"

namespace Trov {
namespace Network {

constexpr u32 HostNameSize = 360;  // 359 characters and the terminator
constexpr u32 AddressTextSize = 16;

// Once: a started network answers true at once. On failure the start error
// is mapped (StartErrorCode), reported through the error hook, and false.
bool Start();
// Only when started. On failure the error is mapped (StopErrorCode) and
// reported, the network stays started and the answer is false.
bool Stop();
bool IsStarted();

// Empty while stopped.
const char* GetLocalHostName();
const char* GetLocalAddressText();

// The error codes of the socket subsystem's start and clean-up failures:
// start 10036 Processing, 10067 Overflow, 10091 DeviceNotReady, 10092
// Unsupported; clean-up 10036 Processing, 10050 DeviceNotReady, 10093
// NotInitialized; anything else Unknown.
ErrorCode StartErrorCode(s32 lWinsockError);
ErrorCode StopErrorCode(s32 lWinsockError);

}  // namespace Network
}  // namespace Trov
