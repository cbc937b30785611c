#pragma once
// A loaded menu package and the display settings it carries.
#include "ExternLibs/kelst/Include/Common/kelst/acceptor.h"
#include "ExternLibs/kelst/Include/Common/kelst/displayconfiguration.h"

namespace kelst {

class Package : public EngineObject, public DisplayConfiguration {
    KELST_DECLARE_ACCEPT
public:
    Int16 GetDisplayWidth() const override { return m_displayWidth; }
    Int16 GetDisplayHeight() const override { return m_displayHeight; }
    Int16 GetDisplayOffsetX() const override { return m_displayOffsetX; }
    Int16 GetDisplayOffsetY() const override { return m_displayOffsetY; }
    void SetDisplayConfiguration(Int16 width, Int16 height, Int16 offsetX, Int16 offsetY)
    {
        m_displayWidth = width;
        m_displayHeight = height;
        m_displayOffsetX = offsetX;
        m_displayOffsetY = offsetY;
    }

private:
    Int16 m_displayWidth = 640;
    Int16 m_displayHeight = 480;
    Int16 m_displayOffsetX = 0;
    Int16 m_displayOffsetY = 0;
};

}  // namespace kelst
