#pragma once
// The library engine: the host's menu object derives from it and installs
// itself as the singleton. The actions reach the main page stack through it.
#include "ExternLibs/kelst/Include/Common/kelst/pagestack.h"
#include "ExternLibs/kelst/Include/Common/kelst/singleton.h"

namespace kelst {

class Engine : public Singleton<Engine> {
public:
    // The main page stack restarts and notifies its pages.
    Engine();
    virtual ~Engine();

    PageStack* GetPageStack() { return &m_pageStack; }

private:
    PageStack m_pageStack;
};

}  // namespace kelst
