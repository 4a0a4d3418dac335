#pragma once
// The capture error codes of the W3C Media Capture API, carried in error objects {"code": n}.
#include <cstdint>

enum QRLCaptureError : std::int32_t {
    CAPTURE_INTERNAL_ERR = 0,
    CAPTURE_APPLICATION_BUSY = 1,
    CAPTURE_INVALID_ARGUMENT = 2,
    CAPTURE_NO_MEDIA_FILES = 3,
    CAPTURE_NOT_SUPPORTED = 20,
};
