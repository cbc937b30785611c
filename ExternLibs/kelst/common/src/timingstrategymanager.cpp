/*
 * Owns one strategy object for each timing type and hands it out by the type's value. The
 * constructor fills the table and the destructor frees it, so a pointer from GetStrategy is
 * borrowed and ends with the manager.
 */
#include "ExternLibs/kelst/Include/Common/kelst/timingstrategymanager.h"

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"

namespace kelst {

TimingStrategyManager::TimingStrategyManager()
{
    m_strategies[TimingStrategyType::NO_TIME_CHANGE] = new NoTimingStrategy;
    m_strategies[TimingStrategyType::TICK] = new TickTimingStrategy;
    m_strategies[TimingStrategyType::SYNC] = new SyncTimingStrategy;
    m_strategies[TimingStrategyType::EVENT_TRIGGERED] = new EventTriggeredTimingStrategy;
}

TimingStrategyManager::~TimingStrategyManager()
{
    for (TimingStrategy* strategy : m_strategies)
        delete strategy;
}

bool TimingStrategyManager::IsAvailable() const
{
    for (const TimingStrategy* strategy : m_strategies)
        if (!strategy)
            return false;
    return true;
}

TimingStrategy* TimingStrategyManager::GetStrategy(const TimingStrategyType& type) const
{
    const Int32 value = type.GetValue();
    // The value is used as an array index, so it is checked at both ends. NB_STRATEGIES itself is
    // already out of range and answers null after the assertion.
    const bool known = value >= 0 && value < NB_STRATEGIES;
    KELST_ASSERT_AS("timingstrategymanager", known, "type >= 0 && type < NB_STRATEGIES");
    return known ? m_strategies[value] : nullptr;
}

}  // namespace kelst
