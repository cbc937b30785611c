#pragma once
// The online client's core: one singleton with a cooperative task scheduler
// that the AI frame advances by the frame's elapsed time.
//
// Not built yet: the core is never created, so there is no singleton and
// nothing to advance.
#include "trov/core/trov_types.h"

namespace Os {

class Core {
public:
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
