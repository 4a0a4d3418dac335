#pragma once
// Universally unique identifiers: random (version 4) ones and their canonical text, 36
// characters of upper-case hexadecimal digits in groups of 8, 4, 4, 4 and 12 joined by hyphens.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

class UUID {
  public:
    /// A new random identifier.
    static UUID UUIDWithRandomBytes();
    /// The identifier written in `text` (either letter case), or absent when it is not one.
    static std::optional<UUID> UUIDWithString(std::string_view text);

    /// The canonical upper-case text.
    std::string UUIDString() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    bool operator==(const UUID&) const = default;

  private:
    UUID() = default;
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace Platform
