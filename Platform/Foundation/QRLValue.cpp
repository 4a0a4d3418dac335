/*
 * Coerces a bridge value to bool, double or 64-bit integer by testing the stored kind before
 * reading it; null, text, arrays, dictionaries and byte buffers fall through to false or zero.
 */
#include "Platform/Foundation/QRLValue.h"

#include <cmath>
#include <limits>

namespace Platform {

bool boolValue(const QRLValue& v) {
    if (v.is_boolean()) return v.get<bool>();
    // Unsigned is tested first because is_number_integer is also true for unsigned values; the
    // functions below keep this order.
    if (v.is_number_unsigned()) return v.get<std::uint64_t>() != 0;
    if (v.is_number_integer()) return v.get<std::int64_t>() != 0;
    if (v.is_number_float()) return v.get<double>() != 0.0;
    return false;
}

double doubleValue(const QRLValue& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_number_unsigned()) return static_cast<double>(v.get<std::uint64_t>());
    if (v.is_number_integer()) return static_cast<double>(v.get<std::int64_t>());
    if (v.is_number_float()) return v.get<double>();
    return 0.0;
}

std::int64_t integerValue(const QRLValue& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (std::isnan(d)) return 0;
        // Casting an out-of-range double is undefined, so both ends saturate first. The literal is
        // 2^63, one past the largest int64: 1e19 gives the maximum, while -2.7 reaches the cast
        // and gives -2.
        if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
        if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(d);
    }
    return 0;
}

}  // namespace Platform
