#pragma once
// What a web engine needs to know to sort the requests of its web views before they leave the
// engine: which controllers are alive (their identity numbers), the whitelist they share (its
// origins, so another process can build the same one), the rejection line and the folders pages
// may read files from. A plain value; the URL protocol publishes a fresh one whenever it changes,
// and an engine whose pages load in other processes passes it on in its text form.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

struct RequestFilterState {
    /// Identity numbers of the registered controllers.
    std::vector<std::int64_t> identities;
    /// The shared whitelist's access origins in entry order; absent when there is no whitelist.
    std::optional<std::vector<std::string>> whitelistOrigins;
    /// The whitelist's rejection format ("%@" stands for the URL).
    std::string rejectionFormat = "ERROR whitelist rejection: url='%@'";
    /// Absolute folders (no trailing "/") whose files pages may read.
    std::vector<std::string> readableRoots;

    bool operator==(const RequestFilterState&) const = default;

    /// The state as one line of JSON text.
    std::string serialized() const;
    /// The state a serialized text describes; absent when the text is not one.
    static std::optional<RequestFilterState> fromSerialized(std::string_view text);
};

}  // namespace Platform
