#pragma once
// The AI module is the game's compiled scripts, a Windows library that the AI
// core loads and runs; it has no Linux build. In its place a headless run can
// name a small text script whose lines call the engine functions that scripts
// call, one step after another:
//
//   # comment
//   after 2: WorldLoad 0x00B00002 1          two frames after the previous step
//   when WorldLoadState 0x00B00002 = 1: WorldSwitch 0x00B00002 1 0
//
// A step waits for its trigger, runs its call once and hands over to the next
// step. `after N` counts frames from the frame the previous step ran (or from
// the first frame); `when <call> = <value>` runs the condition call once per
// frame until it answers the value. Numbers take C syntax (0x... for hex).
// A script with an unknown function, a wrong argument count or a malformed
// line is refused whole, with the line named; nothing of it runs.
#include <string>
#include <vector>

#include "platform/base/plt_types.h"

constexpr u32 AIM_C_ulMaxArgs = 4;

// An engine function the script may call: its name, its argument count and
// the function, which takes the arguments and answers its result.
struct AIM_st_Function {
    const char* szName;
    u32 ulArgCount;
    s32 (*pfnCall)(const u32* aulArgs);
};

class AIM_cl_Script {
public:
    // Parses a whole script against the given functions. False with a message
    // naming the line in *pstrError; the script is then empty.
    bool bParse(const std::string& strText, const AIM_st_Function* astFunctions, u32 ulCount, std::string* pstrError);
    // Reads and parses a script file; false with a message when it cannot be
    // read or parsed.
    bool bLoadFile(const char* szPath, const AIM_st_Function* astFunctions, u32 ulCount, std::string* pstrError);

    // One frame: evaluates the waiting step's trigger and runs every step that
    // is due. Each call run is logged with its result. Answers the number of
    // steps run.
    u32 ulStep();
    bool bFinished() const { return m_ulNext >= m_astSteps.size(); }
    u32 ulStepCount() const { return static_cast<u32>(m_astSteps.size()); }

private:
    struct Call {
        const AIM_st_Function* pstFunction = nullptr;
        u32 aulArgs[AIM_C_ulMaxArgs] = {};
    };
    struct Step {
        u32 ulLine = 0;
        bool bWhen = false;
        u32 ulAfterFrames = 0;
        Call stCondition;
        s32 lExpected = 0;
        Call stAction;
    };
    static s32 lRun(const Call& stCall);

    std::vector<Step> m_astSteps;
    size_t m_ulNext = 0;
    u32 m_ulFramesWaited = 0;
};
