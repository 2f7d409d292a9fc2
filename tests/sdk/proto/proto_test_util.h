// Shared by the schema tests: a minimal wire writer, independent of the
// protobuf runtime, so that fixtures come from the field tables and not from
// our own serialiser (key = field number << 3 | wire type), and the text of a
// field's declared default.
#pragma once

#include <google/protobuf/descriptor.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ProtoWire {

inline std::string varint(uint64_t v)
{
    std::string out;
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
    return out;
}

inline std::string key(int field, int wireType)
{
    return varint((static_cast<uint64_t>(field) << 3) | static_cast<uint64_t>(wireType));
}

// Wire type 0; negative int32/int64 values travel as ten-byte varints.
inline std::string vint(int field, uint64_t v)
{
    return key(field, 0) + varint(v);
}

// Wire type 2: strings, bytes and embedded messages.
inline std::string ld(int field, std::string_view payload)
{
    return key(field, 2) + varint(payload.size()) + std::string(payload);
}

inline std::string fixed32(int field, uint32_t v)
{
    std::string out = key(field, 5);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return out;
}

inline std::string fixed64(int field, uint64_t v)
{
    std::string out = key(field, 1);
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return out;
}

inline std::string dbl(int field, double d)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    return fixed64(field, bits);
}

inline std::string bytes(std::initializer_list<int> list)
{
    std::string out;
    for (int b : list)
        out.push_back(static_cast<char>(b));
    return out;
}

} // namespace ProtoWire

namespace ProtoTest {

// The default a field reads with, as the schema tables write it.
inline std::string defaultText(const google::protobuf::FieldDescriptor *f)
{
    using FD = google::protobuf::FieldDescriptor;
    switch (f->cpp_type()) {
    case FD::CPPTYPE_BOOL: return f->default_value_bool() ? "true" : "false";
    case FD::CPPTYPE_INT32: return std::to_string(f->default_value_int32());
    case FD::CPPTYPE_INT64: return std::to_string(f->default_value_int64());
    case FD::CPPTYPE_UINT32: return std::to_string(f->default_value_uint32());
    case FD::CPPTYPE_UINT64: return std::to_string(f->default_value_uint64());
    case FD::CPPTYPE_STRING: return f->default_value_string();
    case FD::CPPTYPE_ENUM: return f->default_value_enum()->name();
    default: return "<unexpected type>";
    }
}

} // namespace ProtoTest
