#pragma once
// What the geolocation plugin keeps between commands: the last position and the callbacks
// waiting for the next ones.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Foundation/Location.h"

struct QRLLocationData {
    /// The last position received.
    std::optional<Platform::Location> locationInfo;
    /// One-shot requests waiting for the next position, in the order they were made; absent
    /// until the first getLocation.
    std::optional<std::vector<std::string>> locationCallbacks;
    /// Watch id → callback id, in the order the watches were first registered (a watch
    /// registered again keeps its place); absent until the first addWatch.
    std::optional<std::vector<std::pair<std::string, std::string>>> watchCallbacks;
};
