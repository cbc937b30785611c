/*
 * Decides how a nested area's clock moves when its owner is updated: by the elapsed time, in step
 * with the outer time, only once an event has started it, or not at all. The base class checks the
 * area and changes nothing, and each strategy overrides just the calls it reacts to. An owner that
 * keeps its own clock passes it by pointer to UpdateWithOwnTime, which writes the new value back;
 * other owners use Update.
 */
#include "ExternLibs/kelst/Include/Common/kelst/timingstrategy.h"

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/common/src/typedefinitions.h"

namespace kelst {

namespace {

constexpr const char* kTimingstrategySource = "timingstrategy";

bool HasArea(const Area* area)
{
    KELST_ASSERT(kTimingstrategySource, area);
    return area != nullptr;
}

// The owner's stored clock, when it gave one.
bool HasOwnTime(const UInt32* ownTime, const bool* ownPlaying)
{
    // Both pointers are needed together; with either one null the callers below leave the area
    // alone.
    KELST_ASSERT(kTimingstrategySource, ownTime && ownPlaying);
    return ownTime && ownPlaying;
}

}  // namespace

TimingStrategy::~TimingStrategy() = default;

void TimingStrategy::SetPlaying(Area* area, bool)
{
    HasArea(area);
}

void TimingStrategy::UpdateWithOwnTime(UInt32*, bool*, Area* area, UInt32, UInt32)
{
    HasArea(area);
}

void TimingStrategy::Update(Area* area, UInt32, UInt32)
{
    HasArea(area);
}

void TimingStrategy::SetTime(Area* area, UInt32, bool)
{
    HasArea(area);
}

bool TimingStrategy::OwnsTime() const
{
    return false;
}

// Ends the chain KELST_DEFINE_TYPE builds: each class compares its own value, then asks its base,
// and here nothing is left to match.
bool TimingStrategy::IsKindOf(const TimingStrategyType&) const
{
    return false;
}

void TickTimingStrategy::UpdateWithOwnTime(UInt32* ownTime, bool* ownPlaying, Area* area, UInt32, UInt32 elapsed)
{
    if (!HasArea(area) || !HasOwnTime(ownTime, ownPlaying))
        return;
    // The stored clock goes into the area before the step and is read back after it. With 200
    // stored and 16 elapsed, the area is set to 200, updated by 16, and the time it then reports
    // is stored.
    area->SetPlaying(*ownPlaying, false);
    area->SetTime(*ownTime, false, false);
    area->Update(elapsed);
    *ownTime = area->GetTime();
    *ownPlaying = area->IsPlaying();
}

void TickTimingStrategy::Update(Area* area, UInt32, UInt32 elapsed)
{
    if (HasArea(area))
        area->Update(elapsed);
}

bool TickTimingStrategy::OwnsTime() const
{
    return true;
}

void SyncTimingStrategy::SetPlaying(Area* area, bool playing)
{
    if (HasArea(area))
        area->SetPlaying(playing, false);
}

void SyncTimingStrategy::UpdateWithOwnTime(UInt32* ownTime, bool* ownPlaying, Area* area, UInt32 outerTime, UInt32)
{
    if (!HasArea(area) || !HasOwnTime(ownTime, ownPlaying))
        return;
    // The stored playing flag is passed on but not read back, and the time stored is the outer
    // time itself, whatever the area makes of it.
    area->SetPlaying(*ownPlaying, false);
    area->SetTime(outerTime, true, false);
    *ownTime = outerTime;
}

void SyncTimingStrategy::Update(Area* area, UInt32 outerTime, UInt32)
{
    if (HasArea(area))
        area->SetTime(outerTime, true, false);
}

void SyncTimingStrategy::SetTime(Area* area, UInt32 time, bool)
{
    if (HasArea(area))
        area->SetTime(time, true, false);
}

void EventTriggeredTimingStrategy::SetPlaying(Area* area, bool playing)
{
    if (HasArea(area))
        area->SetPlaying(playing, false);
}

void EventTriggeredTimingStrategy::UpdateWithOwnTime(UInt32* ownTime, bool* ownPlaying, Area* area, UInt32,
                                                     UInt32 elapsed)
{
    if (!HasArea(area) || !HasOwnTime(ownTime, ownPlaying))
        return;
    // The area's own clock leads here: the stored one is overwritten and never loaded. A stopped
    // area is not advanced, yet its time and flag are still copied out.
    if (area->IsPlaying())
        area->Update(elapsed);
    *ownTime = area->GetTime();
    *ownPlaying = area->IsPlaying();
}

void EventTriggeredTimingStrategy::Update(Area* area, UInt32, UInt32 elapsed)
{
    if (HasArea(area))
        area->Update(elapsed);
}

void EventTriggeredTimingStrategy::SetTime(Area* area, UInt32 time, bool force)
{
    // Without force the request is dropped, so a plain time change does not move the area.
    if (HasArea(area) && force)
        area->SetTime(time, true, false);
}

bool EventTriggeredTimingStrategy::OwnsTime() const
{
    return true;
}

KELST_DEFINE_TYPE(NoTimingStrategy, TimingStrategy, TimingStrategyType, TimingStrategyType::NO_TIME_CHANGE)
KELST_DEFINE_TYPE(TickTimingStrategy, TimingStrategy, TimingStrategyType, TimingStrategyType::TICK)
KELST_DEFINE_TYPE(SyncTimingStrategy, TimingStrategy, TimingStrategyType, TimingStrategyType::SYNC)
KELST_DEFINE_TYPE(EventTriggeredTimingStrategy, TimingStrategy, TimingStrategyType,
                  TimingStrategyType::EVENT_TRIGGERED)

}  // namespace kelst
