#pragma once
// The roots of the document classes: whatever a visitor can walk over
// (Acceptor), with its copy operation (EngineObject).
#include "ExternLibs/kelst/Include/Common/kelst/memory.h"
#include "ExternLibs/kelst/Include/Common/kelst/visitor.h"

namespace kelst {

class Acceptor {
    KELST_LIBRARY_ALLOCATED
public:
    Acceptor() = default;
    Acceptor(const Acceptor&) = delete;
    Acceptor& operator=(const Acceptor&) = delete;
    virtual ~Acceptor();                                // slot 0
    virtual void Accept(ConstVisitor& visitor) const = 0;  // slot 1
    virtual void Accept(Visitor& visitor) = 0;             // slot 2
};

class EngineObject : public Acceptor {
public:
    // Slot 3: copies the state of another object of the same class; the
    // root copies nothing.
    virtual void CopyFrom(const EngineObject* from);
};

}  // namespace kelst

// A concrete class's two Accept slots, each calling the visitor's slot of its
// own class; KELST_DEFINE_ACCEPT in the sources defines them.
#define KELST_DECLARE_ACCEPT                                 \
public:                                                      \
    void Accept(::kelst::ConstVisitor& visitor) const override; \
    void Accept(::kelst::Visitor& visitor) override;

#define KELST_DEFINE_ACCEPT(Class)                                                   \
    void Class::Accept(::kelst::ConstVisitor& visitor) const { visitor.Visit##Class(this); } \
    void Class::Accept(::kelst::Visitor& visitor) { visitor.Visit##Class(this); }
