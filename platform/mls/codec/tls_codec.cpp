#include "mls/codec/tls_codec.h"

#include <algorithm>
#include <cstring>

namespace ZivraMls::Codec {

size_t varintSize(uint64_t value)
{
    if (value < 64)
        return 1;
    if (value < 16384)
        return 2;
    if (value <= kMaxVarint)
        return 4;
    return 0;
}

namespace {

// memset called through a volatile pointer: the compiler cannot see what is
// called, so it cannot drop the wipe of a buffer about to be freed.
void *(*const volatile g_wipe)(void *, int, size_t) = std::memset;

void zero(Bytes &bytes)
{
    if (!bytes.empty())
        g_wipe(bytes.data(), 0, bytes.size());
}

} // namespace

Writer::~Writer()
{
    zero(m_out);
}

void Writer::reserve_more(size_t count)
{
    if (m_counting)
        return;
    const size_t needed = m_out.size() + count;
    if (needed <= m_out.capacity())
        return;
    Bytes larger;
    larger.reserve(std::max({ needed, 2 * m_out.capacity(), size_t(64) }));
    larger.assign(m_out.begin(), m_out.end());
    zero(m_out);
    m_out.swap(larger);
}

void Writer::u8(uint8_t value)
{
    if (m_counting) {
        m_count += 1;
        return;
    }
    reserve_more(1);
    m_out.push_back(value);
}

void Writer::u16(uint16_t value)
{
    if (m_counting) {
        m_count += 2;
        return;
    }
    reserve_more(2);
    m_out.push_back(uint8_t(value >> 8));
    m_out.push_back(uint8_t(value));
}

void Writer::u32(uint32_t value)
{
    if (m_counting) {
        m_count += 4;
        return;
    }
    reserve_more(4);
    for (int shift = 24; shift >= 0; shift -= 8)
        m_out.push_back(uint8_t(value >> shift));
}

void Writer::u64(uint64_t value)
{
    if (m_counting) {
        m_count += 8;
        return;
    }
    reserve_more(8);
    for (int shift = 56; shift >= 0; shift -= 8)
        m_out.push_back(uint8_t(value >> shift));
}

void Writer::varint(uint64_t value)
{
    switch (varintSize(value)) {
    case 1:
        u8(uint8_t(value));
        break;
    case 2:
        u16(uint16_t(0x4000 | value));
        break;
    case 4:
        u32(uint32_t(0x80000000u | value));
        break;
    default:
        m_failed = true;
        break;
    }
}

size_t Writer::begin_vector()
{
    if (m_counting) {
        m_count += 4;
        return m_count - 4;
    }
    const size_t start = m_out.size();
    reserve_more(4);
    m_out.resize(start + 4);
    return start;
}

void Writer::end_vector(size_t start)
{
    const size_t length = size() - start - 4;
    const size_t prefix = varintSize(length);
    if (prefix == 0) {
        m_failed = true;
        return;
    }
    if (m_counting) {
        m_count -= 4 - prefix;
        return;
    }
    uint8_t *at = m_out.data() + start;
    if (prefix == 1) {
        at[0] = uint8_t(length);
    } else if (prefix == 2) {
        at[0] = uint8_t(0x40 | (length >> 8));
        at[1] = uint8_t(length);
    } else {
        at[0] = uint8_t(0x80 | (length >> 24));
        at[1] = uint8_t(length >> 16);
        at[2] = uint8_t(length >> 8);
        at[3] = uint8_t(length);
    }
    if (prefix < 4) {
        std::memmove(at + prefix, at + 4, length);
        // The bytes let go of held the items' tail: wiped, as on growth.
        g_wipe(at + prefix + length, 0, 4 - prefix);
        m_out.resize(m_out.size() - (4 - prefix));
    }
}

void Writer::raw(ByteView bytes)
{
    if (m_counting) {
        m_count += bytes.size();
        return;
    }
    reserve_more(bytes.size());
    m_out.insert(m_out.end(), bytes.begin(), bytes.end());
}

void Writer::opaque(ByteView bytes)
{
    if (bytes.size() > kMaxVarint) {
        m_failed = true;
        return;
    }
    varint(bytes.size());
    raw(bytes);
}

void Reader::fail(std::string message)
{
    if (m_failed)
        return;
    m_failed = true;
    m_error.message = std::move(message);
}

bool Reader::need(size_t count)
{
    if (m_failed)
        return false;
    if (m_data.size() - m_pos < count) {
        fail("unexpected end of input");
        return false;
    }
    return true;
}

uint8_t Reader::u8()
{
    if (!need(1))
        return 0;
    return m_data[m_pos++];
}

uint16_t Reader::u16()
{
    if (!need(2))
        return 0;
    uint16_t value = uint16_t(m_data[m_pos] << 8 | m_data[m_pos + 1]);
    m_pos += 2;
    return value;
}

uint32_t Reader::u32()
{
    if (!need(4))
        return 0;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = value << 8 | m_data[m_pos + i];
    m_pos += 4;
    return value;
}

uint64_t Reader::u64()
{
    if (!need(8))
        return 0;
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = value << 8 | m_data[m_pos + i];
    m_pos += 8;
    return value;
}

uint64_t Reader::varint()
{
    if (!need(1))
        return 0;
    const uint8_t prefix = m_data[m_pos] >> 6;
    if (prefix == 3) {
        fail("invalid variable-length integer prefix");
        return 0;
    }
    const size_t length = size_t(1) << prefix;
    if (!need(length))
        return 0;
    uint64_t value = m_data[m_pos] & 0x3f;
    for (size_t i = 1; i < length; ++i)
        value = value << 8 | m_data[m_pos + i];
    if (varintSize(value) != length) {
        fail("variable-length integer not in its shortest form");
        return 0;
    }
    m_pos += length;
    return value;
}

Bytes Reader::raw(size_t count)
{
    if (!need(count))
        return {};
    Bytes bytes(m_data.begin() + m_pos, m_data.begin() + m_pos + count);
    m_pos += count;
    return bytes;
}

ByteView Reader::opaqueView()
{
    const uint64_t length = varint();
    if (m_failed || !need(length))
        return {};
    ByteView view = m_data.subspan(m_pos, length);
    m_pos += length;
    return view;
}

Bytes Reader::opaque()
{
    ByteView view = opaqueView();
    return Bytes(view.begin(), view.end());
}

bool Reader::finish()
{
    if (!m_failed && m_pos != m_data.size())
        fail("trailing bytes");
    return !m_failed;
}

} // namespace ZivraMls::Codec
