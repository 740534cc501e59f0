#pragma once
// The number of the corv::Error that an action raises, or 0 when it raises none.

#include "host/Error.h"

#include <cstdint>
#include <functional>

namespace corv::test {

inline std::int32_t errorNumberOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.number();
    }
    return 0;
}

}  // namespace corv::test
