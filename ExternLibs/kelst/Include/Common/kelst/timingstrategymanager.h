#pragma once
// The four shared timing strategies, one per TimingStrategyType.
#include "ExternLibs/kelst/Include/Common/kelst/singleton.h"
#include "ExternLibs/kelst/Include/Common/kelst/timingstrategy.h"

namespace kelst {

class TimingStrategyManager : public Singleton<TimingStrategyManager> {
public:
    static constexpr Int32 NB_STRATEGIES = 4;

    TimingStrategyManager();
    ~TimingStrategyManager();

    // All four were made.
    bool IsAvailable() const;
    // A type outside 0 to 3 has none: it reports and answers null.
    TimingStrategy* GetStrategy(const TimingStrategyType& type) const;

private:
    TimingStrategy* m_strategies[NB_STRATEGIES] = {};
};

}  // namespace kelst
