#pragma once
// A position as the platform reports it. Unknown values keep the platform's markers: a negative
// accuracy, course or speed is "not known", and an altitude that is not known is NaN.
#include <cmath>

namespace Platform {

struct LocationCoordinate {
    double latitude = 0;   // degrees, north positive
    double longitude = 0;  // degrees, east positive
};

struct Location {
    LocationCoordinate coordinate;
    double altitude = NAN;           // metres above sea level; NaN when not known
    double horizontalAccuracy = -1;  // metres; negative when the coordinate is not valid
    double verticalAccuracy = -1;    // metres; negative when the altitude is not known
    double course = -1;              // degrees from true north; negative when not known
    double speed = -1;               // metres per second; negative when not known
    double timestamp = 0;            // seconds since 1970-01-01 00:00 UTC, fraction kept
};

}  // namespace Platform
