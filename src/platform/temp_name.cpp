/*
 * Builds random names from letters and digits, drawing system random bytes in blocks of 32 until
 * enough are accepted.
 */
#include "platform/temp_name.hpp"

namespace platform {

namespace {

constexpr char kNameChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr unsigned kNameCharCount = sizeof kNameChars - 1;  // 62

}  // namespace

std::optional<OsError> random_name_chars(std::string& out, int count) {
    // Rejection sampling keeps every character equally likely.
    constexpr unsigned kAccept = 256 - 256 % kNameCharCount;
    unsigned char buf[32];
    while (count > 0) {
        if (auto err = random_bytes(buf, sizeof buf)) return err;
        for (unsigned char b : buf) {
            if (count == 0) break;
            // kAccept is 248, four times 62; keeping 248 to 255 would favour the first eight
            // characters.
            if (b >= kAccept) continue;
            out += kNameChars[b % kNameCharCount];
            --count;
        }
    }
    return std::nullopt;
}

}  // namespace platform
