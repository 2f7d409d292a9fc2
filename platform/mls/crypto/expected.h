// A value or an error, for interfaces that report why they failed without
// throwing. Shaped like C++23's std::expected, which this toolchain lacks.
//
//   Expected<Bytes, CryptoError> derive(...);
//   if (!result) return unexpected(result.error());
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace ZivraMls {

template<typename E>
class Unexpected
{
public:
    explicit Unexpected(E error)
        : m_error(std::move(error))
    { }
    E &error() & { return m_error; }
    const E &error() const & { return m_error; }
    E &&error() && { return std::move(m_error); }

private:
    E m_error;
};

template<typename E>
Unexpected<std::decay_t<E>> unexpected(E &&error)
{
    return Unexpected<std::decay_t<E>>(std::forward<E>(error));
}

template<typename T, typename E>
class [[nodiscard]] Expected
{
public:
    Expected(T value)
        : m_storage(std::in_place_index<0>, std::move(value))
    { }
    template<typename G>
    Expected(Unexpected<G> error)
        : m_storage(std::in_place_index<1>, E(std::move(error).error()))
    { }

    bool has_value() const { return m_storage.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T &value() &
    {
        assert(has_value());
        return std::get<0>(m_storage);
    }
    const T &value() const &
    {
        assert(has_value());
        return std::get<0>(m_storage);
    }
    T &&value() &&
    {
        assert(has_value());
        return std::get<0>(std::move(m_storage));
    }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }
    T &&operator*() && { return std::move(*this).value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }

    const E &error() const &
    {
        assert(!has_value());
        return std::get<1>(m_storage);
    }
    E &&error() &&
    {
        assert(!has_value());
        return std::get<1>(std::move(m_storage));
    }

private:
    std::variant<T, E> m_storage;
};

// Success without a value.
template<typename E>
class [[nodiscard]] Expected<void, E>
{
public:
    Expected() = default;
    template<typename G>
    Expected(Unexpected<G> error)
        : m_error(E(std::move(error).error())), m_failed(true)
    { }

    bool has_value() const { return !m_failed; }
    explicit operator bool() const { return has_value(); }
    void value() const { assert(has_value()); }

    const E &error() const &
    {
        assert(m_failed);
        return m_error;
    }
    E &&error() &&
    {
        assert(m_failed);
        return std::move(m_error);
    }

private:
    E m_error {};
    bool m_failed = false;
};

} // namespace ZivraMls
