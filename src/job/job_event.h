#pragma once

#include <cstdint>
#include <string>

// One pipeline event as its owner handles it, on the owner's own thread: the code, the value and
// a copy of the text, which the worker's callback only lent for the call.
struct JobEvent {
    std::int32_t code = 0;
    double value = 0.0;
    std::wstring text;
};
