#pragma once

#include "platform/Exceptions.h"

#include <string>

// Runs f and returns the message of the E it raises ("" when none).
template <class E = Exception, class F>
std::string FailureOf(F f)
{
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "";
}
