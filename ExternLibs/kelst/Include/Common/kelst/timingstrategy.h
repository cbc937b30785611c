#pragma once
// How an area shown inside another follows the outer area's time; one shared
// object per kind. The inner area is always told to play or stop without
// passing it on to its elements' areas. Every operation given no area
// reports "area" and does nothing.
#include "ExternLibs/kelst/Include/Common/kelst/memory.h"
#include "ExternLibs/kelst/Include/Common/kelst/typeclasses.h"

namespace kelst {

class Area;

// The base keeps whatever time the inner area was given.
class TimingStrategy {
    KELST_LIBRARY_ALLOCATED
public:
    virtual ~TimingStrategy();
    virtual void SetPlaying(Area* area, bool playing);  // slot 1
    // Slot 2, for the owners that keep the inner area's time and playing
    // flag themselves (read and written back).
    virtual void UpdateWithOwnTime(UInt32* ownTime, bool* ownPlaying, Area* area, UInt32 outerTime, UInt32 elapsed);
    virtual void Update(Area* area, UInt32 outerTime, UInt32 elapsed);  // slot 3
    virtual void SetTime(Area* area, UInt32 time, bool force);         // slot 4
    // Slot 5: whether the inner area runs a clock of its own.
    virtual bool OwnsTime() const;
    virtual const TimingStrategyType& GetType() const = 0;        // slot 6
    virtual bool IsKindOf(const TimingStrategyType& type) const;  // slot 7
    bool IsExactType(const TimingStrategyType& type) const { return GetType() == type; }
};

// "No time change".
class NoTimingStrategy : public TimingStrategy {
    KELST_DECLARE_TYPE(TimingStrategyType)
};

// "Independent time": the inner area runs its own clock from wherever it
// stands, whatever the outer area does.
class TickTimingStrategy : public TimingStrategy {
    KELST_DECLARE_TYPE(TimingStrategyType)
public:
    void UpdateWithOwnTime(UInt32* ownTime, bool* ownPlaying, Area* area, UInt32 outerTime, UInt32 elapsed) override;
    void Update(Area* area, UInt32 outerTime, UInt32 elapsed) override;
    bool OwnsTime() const override;
};

// "Synchronized with page": the inner area shows the outer area's frame.
class SyncTimingStrategy : public TimingStrategy {
    KELST_DECLARE_TYPE(TimingStrategyType)
public:
    void SetPlaying(Area* area, bool playing) override;
    void UpdateWithOwnTime(UInt32* ownTime, bool* ownPlaying, Area* area, UInt32 outerTime, UInt32 elapsed) override;
    void Update(Area* area, UInt32 outerTime, UInt32 elapsed) override;
    void SetTime(Area* area, UInt32 time, bool force) override;
};

// "Event triggered": the inner area moves only while an action has set it
// playing.
class EventTriggeredTimingStrategy : public TimingStrategy {
    KELST_DECLARE_TYPE(TimingStrategyType)
public:
    void SetPlaying(Area* area, bool playing) override;
    void UpdateWithOwnTime(UInt32* ownTime, bool* ownPlaying, Area* area, UInt32 outerTime, UInt32 elapsed) override;
    void Update(Area* area, UInt32 outerTime, UInt32 elapsed) override;
    void SetTime(Area* area, UInt32 time, bool force) override;
    bool OwnsTime() const override;
};

}  // namespace kelst
