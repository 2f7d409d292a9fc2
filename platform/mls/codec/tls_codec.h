// The TLS presentation language as MLS writes it (RFC 9420 §2.1): big-endian
// integers, fixed arrays, and vectors whose length is a variable-length
// integer of 1, 2 or 4 bytes (top bits 00, 01, 10) in its shortest form.
//
// Writing cannot fail except for a vector longer than 2^30 - 1 bytes, which
// the writer records. Reading keeps the first error and turns every later
// read into a no-op, so a decoder reads its fields one after another and
// checks ok() once at the end:
//
//   Codec::Reader in(bytes);
//   uint16_t version = in.u16();
//   Bytes group_id = in.opaque();
//   in.vector([&](Codec::Reader &items) { while (items.ok() && !items.empty()) ...; });
//   if (!in.finish()) return in.error();
#pragma once

#include "mls/crypto/expected.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ZivraMls::Codec {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

struct CodecError
{
    std::string message;
};

template<typename T>
using CodecResult = Expected<T, CodecError>;

constexpr uint64_t kMaxVarint = (uint64_t(1) << 30) - 1;

// Bytes of the shortest varint for value (1, 2 or 4); 0 beyond kMaxVarint.
size_t varintSize(uint64_t value);

// The buffers a Writer lets go of (on growth, on destruction) are zeroed
// first: it carries secrets into snapshots and encrypted payloads.
class Writer
{
public:
    // A writer that keeps no bytes and only counts them: the first pass of
    // encodeSized.
    struct CountOnly
    {
    };

    Writer() = default;
    explicit Writer(CountOnly)
        : m_counting(true)
    { }
    Writer(const Writer &) = default;
    Writer(Writer &&) noexcept = default;
    Writer &operator=(const Writer &) = default;
    Writer &operator=(Writer &&) noexcept = default;
    ~Writer();

    void u8(uint8_t value);
    void u16(uint16_t value);
    void u32(uint32_t value);
    void u64(uint64_t value);
    void varint(uint64_t value);
    // Bytes as they are, without a length (a fixed-size array).
    void raw(ByteView bytes);
    // opaque<V>: varint length, then the bytes.
    void opaque(ByteView bytes);
    // A vector<V> whose items writeItems puts into the writer it is given.
    // They go straight into this writer, behind room for the longest length
    // prefix: nested vectors (a commit's path, its ciphertexts) are not
    // copied out of a writer of their own at every level.
    template<typename F>
    void vector(F &&writeItems)
    {
        const size_t start = begin_vector();
        writeItems(*this);
        end_vector(start);
    }
    // optional<T>: one byte 0 or 1, then the value when present.
    template<typename F>
    void optional(bool present, F &&writeValue)
    {
        u8(present ? 1 : 0);
        if (present)
            writeValue(*this);
    }

    // Room for count more bytes at once.
    void reserve(size_t count) { reserve_more(count); }
    // Bytes written (or counted) so far.
    size_t size() const { return m_counting ? m_count : m_out.size(); }

    // Marks the output as unusable: a value that cannot be encoded (a
    // variant whose tag and body disagree, a missing required field).
    void fail() { m_failed = true; }
    // False when a vector was too long to encode or fail() was called.
    bool ok() const { return !m_failed; }
    const Bytes &bytes() const { return m_out; }
    Bytes take() { return std::move(m_out); }
    // take(), or an error when the output is unusable (!ok()).
    CodecResult<Bytes> takeChecked()
    {
        if (m_failed)
            return unexpected(CodecError { "value cannot be encoded" });
        return take();
    }

private:
    // Reserves the room of a vector's length prefix; end_vector writes the
    // shortest prefix for what followed and closes the gap.
    size_t begin_vector();
    void end_vector(size_t start);

    // Room for count more bytes, moving to a larger buffer (the old one
    // zeroed) when needed.
    void reserve_more(size_t count);

    Bytes m_out;
    bool m_failed = false;
    bool m_counting = false;
    size_t m_count = 0;
};

class Reader
{
public:
    explicit Reader(ByteView data)
        : m_data(data)
    { }

    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    // Refuses the prefix 11 and a value not written in its shortest form.
    uint64_t varint();
    // Exactly count bytes.
    Bytes raw(size_t count);
    Bytes opaque();
    // The bytes of an opaque<V> without copying them (a view into the input).
    ByteView opaqueView();
    // Hands readItems a reader over the contents of one vector<V>; the
    // items must use up the contents exactly.
    template<typename F>
    void vector(F &&readItems)
    {
        ByteView contents = opaqueView();
        if (failed())
            return;
        Reader inner(contents);
        readItems(inner);
        if (inner.failed())
            fail(inner.m_error.message);
        else if (!inner.empty())
            fail("trailing bytes in vector");
    }
    // optional<T>: the flag byte must be 0 or 1. Returns whether present;
    // readValue runs only then.
    template<typename F>
    bool optional(F &&readValue)
    {
        uint8_t flag = u8();
        if (failed())
            return false;
        if (flag > 1) {
            fail("optional flag is not 0 or 1");
            return false;
        }
        if (flag == 1)
            readValue(*this);
        return flag == 1 && !failed();
    }

    void fail(std::string message);
    bool failed() const { return m_failed; }
    bool ok() const { return !m_failed; }
    const CodecError &error() const { return m_error; }

    bool empty() const { return m_pos >= m_data.size(); }
    size_t remaining() const { return m_failed ? 0 : m_data.size() - m_pos; }
    size_t position() const { return m_pos; }
    // The input from offset begin up to the current position: the exact
    // bytes a structure was read from (signed content, hashed content).
    ByteView consumedSince(size_t begin) const { return m_data.subspan(begin, m_pos - begin); }

    // True when reading succeeded and used up the whole input; otherwise
    // records "trailing bytes" as the error.
    bool finish();

private:
    bool need(size_t count);

    ByteView m_data;
    size_t m_pos = 0;
    bool m_failed = false;
    CodecError m_error;
};

// write(out) run twice: once to count the bytes, once into a buffer of
// that size. A big message (a commit's path to a thousand members) is then
// written once, not copied (and its old buffers wiped) as its buffer grows.
template<typename F>
CodecResult<Bytes> encodeSized(F &&write)
{
    Writer count { Writer::CountOnly {} };
    write(count);
    Writer out;
    out.reserve(count.size());
    write(out);
    return out.takeChecked();
}

// Encodes one value with encode(Writer &, const T &) found by lookup.
template<typename T>
Bytes encodeToBytes(const T &value)
{
    Writer count { Writer::CountOnly {} };
    encode(count, value);
    Writer out;
    out.reserve(count.size());
    encode(out, value);
    return out.take();
}

// Like encodeToBytes, but reports a value the writer could not encode.
template<typename T>
CodecResult<Bytes> encodeToBytesChecked(const T &value)
{
    return encodeSized([&](Writer &out) { encode(out, value); });
}

// vector<V> of items that have encode/decode found by lookup. Reading
// stops at the first item that fails.
template<typename T>
void writeVector(Writer &out, const std::vector<T> &items)
{
    out.vector([&](Writer &inner) {
        for (const T &item : items)
            encode(inner, item);
    });
}

template<typename T>
void readVector(Reader &in, std::vector<T> &items)
{
    items.clear();
    in.vector([&](Reader &inner) {
        while (inner.ok() && !inner.empty()) {
            const size_t before = inner.position();
            T item {};
            decode(inner, item);
            if (inner.ok() && inner.position() == before)
                inner.fail("vector item of no bytes");
            if (inner.ok())
                items.push_back(std::move(item));
        }
    });
}

// optional<T> of a value that has encode/decode found by lookup.
template<typename T>
void writeOptional(Writer &out, const std::optional<T> &value)
{
    out.optional(value.has_value(), [&](Writer &body) { encode(body, *value); });
}

template<typename T>
void readOptional(Reader &in, std::optional<T> &value)
{
    value.reset();
    in.optional([&](Reader &body) {
        T item {};
        decode(body, item);
        value = std::move(item);
    });
}

// Decodes one value that must fill the whole input.
template<typename T>
CodecResult<T> decodeFromBytes(ByteView bytes)
{
    Reader in(bytes);
    T value {};
    decode(in, value);
    if (!in.finish())
        return unexpected(in.error());
    return value;
}

} // namespace ZivraMls::Codec
