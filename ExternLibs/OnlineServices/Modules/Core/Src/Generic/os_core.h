#pragma once
// The online client's core: one singleton with a cooperative task scheduler
// that the AI frame advances by the frame's elapsed time.
//
// Not built yet: creation fails, so there is no singleton and nothing to
// advance.
#include "trov/core/trov_string.h"
#include "trov/core/trov_types.h"

namespace Os {

class Core {
public:
    // Result codes are module << 16 | code.
    static constexpr u32 ResultOk = 0x10000;
    static constexpr u32 ResultNotBuilt = 0x10001;
    // Creates the singleton for the application identifier (32 hexadecimal
    // digits) and the locale; a null log output writes nothing. Answers
    // ResultOk when it started. Not built yet: ResultNotBuilt.
    static u32 create(const Trov::String& oApplicationId, const Trov::String& oLocale, void* pLogOutput);
    // Destroys the singleton; nothing without one.
    static void destroy();
    // The core; null while none exists.
    static Core* getSingleton();
    // Advances the scheduler by the elapsed time.
    virtual void update(u32 ulElapsedMilliseconds) = 0;

protected:
    Core() = default;
    virtual ~Core() = default;
    // The singleton, set by the core that is created.
    static Core* s_pSingleton;
};

}  // namespace Os
