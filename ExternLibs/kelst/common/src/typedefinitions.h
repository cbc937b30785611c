#pragma once
// Definitions behind KELST_DECLARE_TYPE: a class's type constant is made on
// first use and kept for the run; IsKindOf accepts the class's own value,
// then asks its base (a non-virtual call, so the chain is the class's own).
#define KELST_DEFINE_TYPE(Class, Base, TypeClass, value)                    \
    const TypeClass& Class::GetType() const                                 \
    {                                                                       \
        static const TypeClass s_type(value);                               \
        return s_type;                                                      \
    }                                                                       \
    bool Class::IsKindOf(const TypeClass& type) const                       \
    {                                                                       \
        return type == Class::GetType() || Base::IsKindOf(type);            \
    }

// For the first class of a family that has no abstract root above it.
#define KELST_DEFINE_ROOT_TYPE(Class, TypeClass, value) \
    const TypeClass& Class::GetType() const             \
    {                                                   \
        static const TypeClass s_type(value);           \
        return s_type;                                  \
    }                                                   \
    bool Class::IsKindOf(const TypeClass& type) const { return type == Class::GetType(); }
