// The roots every document class stands on.
#include "ExternLibs/kelst/Include/Common/kelst/acceptor.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/namedobject.h"
#include "ExternLibs/kelst/Include/Common/kelst/propertyobject.h"
#include "ExternLibs/kelst/Include/Common/kelst/refcounted.h"
#include "ExternLibs/kelst/Include/Common/kelst/visitor.h"

namespace kelst {

Visitor::~Visitor() = default;
ConstVisitor::~ConstVisitor() = default;
Acceptor::~Acceptor() = default;
RefCounted::~RefCounted() = default;
PropertyObject::~PropertyObject() = default;

// The root copies nothing and ignores its source, so null is accepted here.
void EngineObject::CopyFrom(const EngineObject*) {}

void NamedObject::SetId(Id id)
{
    // The assertion reports an invalid id, but the id is stored all the same.
    KELST_ASSERT("namedobject", id.IsValid());
    m_id = id;
}

void NamedObject::CopyFrom(const EngineObject* from)
{
    // The cast is unchecked: the caller must pass a NamedObject. Null is asserted and leaves the
    // id as it was.
    const NamedObject* namedObject = static_cast<const NamedObject*>(from);
    KELST_ASSERT("namedobject", namedObject != 0);
    if (namedObject)
        SetId(namedObject->GetId());
}

}  // namespace kelst
