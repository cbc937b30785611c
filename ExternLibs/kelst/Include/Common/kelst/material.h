#pragma once
// Materials and the textures they draw with.
#include "ExternLibs/kelst/Include/Common/kelst/memorypool.h"
#include "ExternLibs/kelst/Include/Common/kelst/namedobject.h"

namespace kelst {

class Material : public NamedObject {
    KELST_DECLARE_ACCEPT
    KELST_POOLED
};

// Visited like an acceptor without being one.
class Texture {
    KELST_POOLED
public:
    Texture() = default;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    virtual ~Texture();                                // slot 0
    virtual void Accept(ConstVisitor& visitor) const;  // slot 1
    virtual void Accept(Visitor& visitor);             // slot 2
};

}  // namespace kelst
