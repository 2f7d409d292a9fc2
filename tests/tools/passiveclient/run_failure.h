// The generator stops at the first thing that goes wrong and says where:
// a failed engine call, or members that disagree.
#pragma once

#include "mls/group/mls_error.h"

#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace PassiveClientGenerator {

class RunFailure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

inline std::string describe(const ZivraMls::MlsError &error)
{
    return std::string(ZivraMls::mls_error_name(error.kind)) + ": " + error.message;
}

template<typename E>
std::string describe(const E &error)
{
    return error.message;
}

// The result's value, or a RunFailure naming what failed and why.
template<typename R>
auto take(R &&result, const std::string &what)
{
    if (!result)
        throw RunFailure(what + " failed: " + describe(result.error()));
    return std::move(*result);
}

template<typename R>
void expect_ok(const R &result, const std::string &what)
{
    if (!result)
        throw RunFailure(what + " failed: " + describe(result.error()));
}

inline void expect_that(bool condition, const std::string &what)
{
    if (!condition)
        throw RunFailure(what);
}

} // namespace PassiveClientGenerator
