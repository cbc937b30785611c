#pragma once
// How an area shown inside another follows the outer area's time; one shared
// object per kind.
#include "ExternLibs/kelst/Include/Common/kelst/memory.h"
#include "ExternLibs/kelst/Include/Common/kelst/typeclasses.h"

namespace kelst {

class TimingStrategy {
    KELST_LIBRARY_ALLOCATED
public:
    virtual ~TimingStrategy();
    virtual const TimingStrategyType& GetType() const = 0;        // slot 6
    virtual bool IsKindOf(const TimingStrategyType& type) const;  // slot 7
    bool IsExactType(const TimingStrategyType& type) const { return GetType() == type; }
};

#define KELST_TIMING_STRATEGY(Class)            \
    class Class : public TimingStrategy {       \
        KELST_DECLARE_TYPE(TimingStrategyType)  \
    };

KELST_TIMING_STRATEGY(NoTimingStrategy)
KELST_TIMING_STRATEGY(TickTimingStrategy)
KELST_TIMING_STRATEGY(SyncTimingStrategy)
KELST_TIMING_STRATEGY(EventTriggeredTimingStrategy)

#undef KELST_TIMING_STRATEGY

}  // namespace kelst
