// Helpers shared by the structures' codecs, internal to the library.
#pragma once

#include "mls/messages/common.h"

#include <string>

namespace ZivraMls::Detail {

// A one-byte enum whose values 1..last select a body: 0 and anything past
// last are refused.
template<typename E>
void readClosedU8(Codec::Reader &in, E &value, uint8_t last, const char *what)
{
    const uint8_t raw = in.u8();
    if (in.failed())
        return;
    if (raw == 0 || raw > last) {
        in.fail(std::string("unknown ") + what + " " + std::to_string(raw));
        return;
    }
    value = E(raw);
}

// Decodes a T and makes it the alternative that target (a std::variant)
// holds.
template<typename T, typename Variant>
void decodeAlternative(Codec::Reader &in, Variant &target)
{
    T body {};
    decode(in, body);
    target = std::move(body);
}

inline void writeU16Vector(Codec::Writer &out, const std::vector<uint16_t> &items)
{
    out.vector([&](Codec::Writer &inner) {
        for (uint16_t item : items)
            inner.u16(item);
    });
}

inline void readU16Vector(Codec::Reader &in, std::vector<uint16_t> &items)
{
    items.clear();
    in.vector([&](Codec::Reader &inner) {
        while (inner.ok() && !inner.empty()) {
            const uint16_t item = inner.u16();
            if (inner.ok())
                items.push_back(item);
        }
    });
}

inline void writeU32Vector(Codec::Writer &out, const std::vector<uint32_t> &items)
{
    out.vector([&](Codec::Writer &inner) {
        for (uint32_t item : items)
            inner.u32(item);
    });
}

inline void readU32Vector(Codec::Reader &in, std::vector<uint32_t> &items)
{
    items.clear();
    in.vector([&](Codec::Reader &inner) {
        while (inner.ok() && !inner.empty()) {
            const uint32_t item = inner.u32();
            if (inner.ok())
                items.push_back(item);
        }
    });
}

} // namespace ZivraMls::Detail
