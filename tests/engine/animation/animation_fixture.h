#pragma once
// Fixture of the animation resource tests: the big-file fixture with the
// animation types registered, the timeline loader beside them, and the
// error log captured so that a test can see whether an entry was refused as
// damaged.
#include "engine/animation/ani_animation.h"
#include "engine/animation/ani_module.h"
#include "engine/animation/ani_sets.h"
#include "engine/world/seq_timeline.h"
#include "engine/world/seq_types.h"
#include "tests/common/error_log.h"
#include "tests/engine/foundation/loa_big_fixture.h"
#include "tools/lib/animation_writer.h"
#include "tools/lib/timeline_writer.h"
#include "trov/core/trov_log.h"

#include <string>
#include <vector>

namespace kova_test {

class AnimationTest : public BigFileTest {
protected:
    std::vector<std::string>& Errors() { return m_Log.Errors(); }
    bool ReportedDamaged(BIG_Key key)
    {
        char text[32];
        std::snprintf(text, sizeof text, "0x%08X", key);
        for (const std::string& e : Errors())
            if (e.find(text) != std::string::npos && e.find("cannot be read whole") != std::string::npos)
                return true;
        return false;
    }

    static void* ObjectOf(BIG_Key key) { return BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(key)); }

    // Registers the timeline loader and a test loader for a type.
    static void RegisterTimelines() { LOA_fn_lRegisterType(&SEQ_fn_pstLoadTimeline, SEQ_C_uwTimelineType); }

private:
    ErrorLog m_Log;
};

}  // namespace kova_test
