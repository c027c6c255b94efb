/*
 * Walks the text from the start. A tab, line feed, carriage return or printable ASCII byte
 * advances by one. Any other byte must open a sequence: leadOf gives its length and the allowed
 * range of its second byte, and every byte after that must lie in 0x80..0xBF. Validation stops at
 * the first byte that breaks these rules.
 */
#include "usage_sdk/utf8_check.h"

#include <cstddef>

namespace usage_analytics {

namespace {

bool inRange(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

// A multi-byte sequence: its length and the range of its second byte (the bytes after that are
// always 0x80..0xBF).
struct Lead {
    std::size_t length;
    unsigned char secondLow;
    unsigned char secondHigh;
};

// Length 0 for a byte that starts no valid sequence.
Lead leadOf(unsigned char byte) {
    if (inRange(byte, 0xC2, 0xDF)) {
        return {2, 0x80, 0xBF};
    }
    if (byte == 0xE0) {
        return {3, 0xA0, 0xBF};
    }
    if (inRange(byte, 0xE1, 0xEC) || inRange(byte, 0xEE, 0xEF)) {
        return {3, 0x80, 0xBF};
    }
    if (byte == 0xED) {
        return {3, 0x80, 0x9F};
    }
    if (byte == 0xF0) {
        return {4, 0x90, 0xBF};
    }
    if (inRange(byte, 0xF1, 0xF3)) {
        return {4, 0x80, 0xBF};
    }
    if (byte == 0xF4) {
        return {4, 0x80, 0x8F};
    }
    return {0, 0, 0};
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // Other control bytes, DEL and bytes that cannot lead a sequence fall through to leadOf,
        // which gives length 0 for them.
        if (byte == '\t' || byte == '\n' || byte == '\r' || inRange(byte, 0x20, 0x7E)) {
            ++at;
            continue;
        }
        const Lead lead = leadOf(byte);
        // The subtraction cannot underflow because at < size. It rejects a sequence cut off by the
        // end of the text, such as a lone 0xC3 as the last byte.
        if (lead.length == 0 || text.size() - at < lead.length) {
            return false;
        }
        // Example: C3 A9. C3 lies in C2..DF, so the length is 2; A9 lies in 80..BF; at then
        // advances by 2.
        if (!inRange(static_cast<unsigned char>(text[at + 1]), lead.secondLow, lead.secondHigh)) {
            return false;
        }
        // Starts at the third byte; for length 2 the loop does not run.
        for (std::size_t next = 2; next < lead.length; ++next) {
            if (!inRange(static_cast<unsigned char>(text[at + next]), 0x80, 0xBF)) {
                return false;
            }
        }
        at += lead.length;
    }
    return true;
}

}  // namespace usage_analytics
