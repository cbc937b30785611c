// The sound lock taken by another thread and kept until the test lets it go,
// as the sound task keeps it while a tool-lock thread (the mixer) goes on:
// what must not wait for it is tried meanwhile. The hold is bounded, so a
// caller that waits for the lock after all shows as a failure, not a hang.
#pragma once

#include <chrono>
#include <future>
#include <thread>

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"

namespace snd_test {

class SoundLockElsewhere {
public:
    explicit SoundLockElsewhere(std::chrono::seconds bound = std::chrono::seconds(3))
    {
        m_Holder = std::thread([this, bound] {
            SND_cl_SoundLockGuard lock;
            m_Held.set_value();
            m_Done.get_future().wait_for(bound);
        });
        m_Held.get_future().wait();
    }
    SoundLockElsewhere(const SoundLockElsewhere&) = delete;
    SoundLockElsewhere& operator=(const SoundLockElsewhere&) = delete;
    ~SoundLockElsewhere() { Join(); }

    // Lets the lock go; the other thread ends on its own.
    void Release()
    {
        if (!m_bReleased) {
            m_bReleased = true;
            m_Done.set_value();
        }
    }
    // Lets it go and waits for the other thread's end (the lock free again).
    void Join()
    {
        Release();
        if (m_Holder.joinable())
            m_Holder.join();
    }

private:
    std::promise<void> m_Held;
    std::promise<void> m_Done;
    bool m_bReleased = false;
    std::thread m_Holder;
};

}  // namespace snd_test
