#pragma once
// Fixed-width names used throughout the core library and the engine; they
// live with the platform stand-ins, the layer below.
#include "platform/base/plt_types.h"
