#pragma once
// A package's localisable strings, by identifier.
#include "ExternLibs/kelst/Include/Common/kelst/acceptor.h"
#include "ExternLibs/kelst/Include/Common/kelst/id.h"
#include "ExternLibs/kelst/Include/Common/kelst/memorypool.h"
#include "ExternLibs/kelst/Include/Common/kelst/propertyobject.h"
#include "ExternLibs/kelst/Include/Common/kelst/string.h"
#include "ExternLibs/kelst/Include/Common/kelst/vector.h"

namespace kelst {

class StringResourceProperties : public PropertyObject {
public:
    WideString m_text;
};

class StringResource : public EngineObject {
    KELST_DECLARE_ACCEPT
    KELST_POOLED
public:
    Id GetId() const { return m_id; }
    void SetId(Id id) { m_id = id; }
    const WideString& GetText() const { return m_properties.m_text; }
    void SetText(const WideString& text) { m_properties.m_text = text; }

private:
    StringResourceProperties m_properties;
    Id m_id;
};

class StringTable : public EngineObject {
    KELST_DECLARE_ACCEPT
public:
    // Destroys the resources.
    ~StringTable() override;

    // Owned from now on; reports "string != 0" and appends all the same.
    void Add(StringResource* string);
    // The first added with the identifier, or null.
    StringResource* Find(Id id) const;
    // Destroys every resource.
    void DeleteAll();
    UInt32 GetCount() const { return m_strings.size(); }

    Id GetId() const { return m_id; }
    void SetId(Id id) { m_id = id; }

private:
    Vector<StringResource*> m_strings;
    Id m_id;
};

}  // namespace kelst
