#include "ExternLibs/kelst/Include/Common/kelst/engine.h"

namespace kelst {

Engine::Engine() : m_pageStack(true, true) {}

Engine::~Engine() = default;

}  // namespace kelst
