#pragma once
// The input manager over scripted DirectInput devices and scripted pads, for
// the input tests.
#include "engine/foundation/inp_manager.h"
#include "platform/dinput/dinput_script.h"
#include "platform/xinput/xinput.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

constexpr u32 Handle(u32 ulSet, u32 ulNumber)
{
    return ulSet << 16 | ulNumber;
}

inline std::vector<u32> Handles(const ENG_st_Array& a)
{
    const u32* p = ENG_fn_pArrayData<u32>(&a);
    return std::vector<u32>(p, p + a.m_ulCount);
}

class InputFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        DInput::SetSource(&m_di);
        XInput::SetSource(&m_pads);
    }
    void TearDown() override
    {
        m_manager.reset();
        DInput::SetSource(nullptr);
        XInput::SetSource(nullptr);
    }
    // Creates the manager on the scripted devices, gives it the window and
    // focus, and runs the start-up update.
    void Start()
    {
        m_manager = std::make_unique<INP_cl_Manager>(nullptr);
        m_manager->INP_fn_vFocusGained(&m_window);
        m_manager->INP_fn_vUpdate(0.0f);
    }
    void Frame(float fDt = 1.0f / 60.0f) { m_manager->INP_fn_vUpdate(fDt); }
    INP_cl_DeviceSet* Set(u32 ulIndex) { return m_manager->INP_fn_poGetSet(ulIndex << 16); }
    std::vector<u32> Connected() { return Handles(m_manager->INP_fn_stGetConnected()); }
    std::vector<u32> Disconnected() { return Handles(m_manager->INP_fn_stGetDisconnected()); }

    DInput::ScriptedSource m_di;
    XInput::ScriptedPads m_pads;
    int m_window = 0;
    std::unique_ptr<INP_cl_Manager> m_manager;
};
