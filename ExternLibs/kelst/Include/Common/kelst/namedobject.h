#pragma once
// The document objects that carry an identifier: areas, elements, materials
// and font families.
#include "ExternLibs/kelst/Include/Common/kelst/acceptor.h"
#include "ExternLibs/kelst/Include/Common/kelst/id.h"

namespace kelst {

class NamedObject : public EngineObject {
public:
    Id GetId() const { return m_id; }
    // Reports "id.IsValid()" for the invalid identifier (and stores it).
    void SetId(Id id);
    // Copies the identifier through SetId; a null object reports
    // "namedObject != 0" and copies nothing.
    void CopyFrom(const EngineObject* from) override;

protected:
    NamedObject() = default;

private:
    Id m_id;
};

}  // namespace kelst
