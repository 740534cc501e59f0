#pragma once
// Base of every object that a variant can hold by reference (collections,
// query objects, host objects). Objects are shared with std::shared_ptr.

namespace corv {

class Object {
public:
    virtual ~Object() = default;
};

}  // namespace corv
