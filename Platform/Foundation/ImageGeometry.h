#pragma once
// Sizes and rectangles of drawing are the platform's one geometry (Geometry.h); the image code
// names them after what it measures.
#include "Platform/Foundation/Geometry.h"

namespace Platform {

using ImageSize = Size;
using ImageRect = Rect;

}  // namespace Platform
