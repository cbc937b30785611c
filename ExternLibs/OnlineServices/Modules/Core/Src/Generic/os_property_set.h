#pragma once
// Named properties of the online configuration: the reply document of the
// configuration service, kept parsed. Each property is an element of the
// RESPONSE element holding one or more VALUE elements.
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_shared_pointable.h"
#include "trov/core/trov_array.h"
#include "trov/core/trov_string.h"
#include "trov/core/trov_xml.h"

namespace Os {

class PropertySet : public SharedPointable {
public:
    // Each answers false when the property or its VALUE is missing, and then
    // leaves the out value as it was.
    virtual bool getStringProperty(const char16_t* szName, Trov::WString* pValue) = 0;
    virtual bool getIntegerProperty(const char16_t* szName, s32* plValue) = 0;
    virtual bool getBooleanProperty(const char16_t* szName, bool* pbValue) = 0;
    // Appends every VALUE in document order; true when there was one.
    virtual bool getStringVectorProperty(const char16_t* szName, Trov::Array<Trov::WString>* paValues) = 0;
};

class PravixPropertySet : public PropertySet {
public:
    // Parses the document (wide text starting at "<RESPONSE"). True when it
    // parsed and holds a RESPONSE element; a failure leaves the set empty.
    bool load(const Trov::WString& oText);
    bool isLoaded() const { return m_bLoaded; }

    bool getStringProperty(const char16_t* szName, Trov::WString* pValue) override;
    bool getIntegerProperty(const char16_t* szName, s32* plValue) override;
    bool getBooleanProperty(const char16_t* szName, bool* pbValue) override;
    bool getStringVectorProperty(const char16_t* szName, Trov::Array<Trov::WString>* paValues) override;

    // "  -1" is -1, "12ab" 12, no digits 0.
    static s32 readInteger(const Trov::WString& oText);

private:
    // The property's element entered, its first VALUE found; false (logged
    // when the set is empty) otherwise.
    bool findFirstValue(const char16_t* szName);

    bool m_bLoaded = false;
    // The reader holds only the first top-level element of a text, so the
    // RESPONSE that is read (the second when there are two) is parsed alone.
    Trov::XmlReader m_oReader;
};

}  // namespace Os
