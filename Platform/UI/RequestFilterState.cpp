/*
 * Turns a RequestFilterState into one line of JSON and back. Both directions use the same four
 * keys, so a key changed in one must change in the other. Reading is strict: a missing key or a
 * value of the wrong type rejects the whole text, while extra keys are ignored.
 */
#include "Platform/UI/RequestFilterState.h"

#include "Platform/Foundation/QRLValue.h"

namespace Platform {
namespace {

// All or nothing: one item that is not a string rejects the list, so a caller never gets a
// shortened one.
std::optional<std::vector<std::string>> textList(const QRLValue& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string> texts;
    texts.reserve(value.size());
    for (const auto& item : value) {
        if (!item.is_string()) return std::nullopt;
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

}  // namespace

std::string RequestFilterState::serialized() const {
    QRLValue json = QRLValue::object();
    json["identities"] = identities;
    // Null records that there is no whitelist, which stays distinct from an empty array, a
    // whitelist without origins.
    json["whitelist"] = whitelistOrigins ? QRLValue(*whitelistOrigins) : QRLValue();
    json["rejection"] = rejectionFormat;
    json["roots"] = readableRoots;
    // Origins and folders come from files of the user's: whatever bytes they hold travel intact.
    return json.dump(-1, ' ', false, QRLValue::error_handler_t::replace);
}

std::optional<RequestFilterState> RequestFilterState::fromSerialized(std::string_view text) {
    // With exceptions off, malformed text yields a discarded value, which is not an object and so
    // fails the next test.
    const auto json = QRLValue::parse(text, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    RequestFilterState state;

    const auto identities = json.find("identities");
    if (identities == json.end() || !identities->is_array()) return std::nullopt;
    for (const auto& item : *identities) {
        if (!item.is_number_integer()) return std::nullopt;
        state.identities.push_back(item.get<std::int64_t>());
    }

    const auto whitelist = json.find("whitelist");
    if (whitelist == json.end()) return std::nullopt;
    // Null leaves whitelistOrigins absent; a missing key was already refused above.
    if (!whitelist->is_null()) {
        state.whitelistOrigins = textList(*whitelist);
        if (!state.whitelistOrigins) return std::nullopt;
    }

    const auto rejection = json.find("rejection");
    if (rejection == json.end() || !rejection->is_string()) return std::nullopt;
    state.rejectionFormat = rejection->get<std::string>();

    const auto roots = json.find("roots");
    if (roots == json.end()) return std::nullopt;
    auto rootList = textList(*roots);
    if (!rootList) return std::nullopt;
    state.readableRoots = std::move(*rootList);
    return state;
}

}  // namespace Platform
