#pragma once
// printf-style formatting with the platform's "%@" placeholder, for log lines and scripts whose
// texts are kept in their own printf form. Text from a page or a file is only ever an argument.
//
// Understood: %@ (text of any value: text as is, numbers in decimal, containers as their
// description, an absent value as "(null)"), %d %i %ld %lld %lu %u %qu %qd %x %X %lx %o %f %e %g
// %s %c %p %% with flags, width and precision (%03d, %08lx, %02x, %.2f).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "Platform/Foundation/QRLValue.h"

/// One argument of a QRLFormat call. It refers to the caller's value (text and values are not
/// copied), so it lives only for the duration of that call.
class QRLFormatArg {
  public:
    struct Absent {};
    using Storage = std::variant<Absent, std::string_view, std::int64_t, std::uint64_t, double,
                                 const QRLValue*, const void*>;

    QRLFormatArg(std::nullptr_t) : value_(Absent{}) {}
    QRLFormatArg(const char* s) : value_(s ? Storage(std::string_view(s)) : Storage(Absent{})) {}
    QRLFormatArg(std::string_view s) : value_(s) {}
    QRLFormatArg(const std::string& s) : value_(std::string_view(s)) {}
    QRLFormatArg(const std::optional<std::string>& s)
        : value_(s ? Storage(std::string_view(*s)) : Storage(Absent{})) {}
    QRLFormatArg(const QRLValue& v) : value_(&v) {}
    QRLFormatArg(const void* p) : value_(p) {}
    template <class T>
    requires std::is_arithmetic_v<T> QRLFormatArg(T n) : value_(fromNumber(n)) {}

    const Storage& storage() const { return value_; }

  private:
    template <class T>
    static Storage fromNumber(T n) {
        if constexpr (std::is_floating_point_v<T>) {
            return static_cast<double>(n);
        } else if constexpr (std::is_signed_v<T>) {
            return static_cast<std::int64_t>(n);
        } else {
            return static_cast<std::uint64_t>(n);
        }
    }
    Storage value_;
};

/// Fills `format` with `args`; a missing argument reads as absent (0 or "(null)").
std::string QRLFormatArgs(std::string_view format, const QRLFormatArg* args, std::size_t count);

template <class... A>
std::string QRLFormat(std::string_view format, const A&... args) {
    const QRLFormatArg list[] = {QRLFormatArg(args)..., QRLFormatArg(nullptr)};
    return QRLFormatArgs(format, list, sizeof...(A));
}

/// The text "%@" gives for a value: text as is, numbers in decimal, booleans as 1 or 0,
/// null as "<null>", containers and byte buffers as their description.
std::string QRLDescription(const QRLValue& value);
