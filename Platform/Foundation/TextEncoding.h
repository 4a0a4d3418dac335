#pragma once
// Text measures (UTF-16 length, UTF-8 repair) live with the other text helpers; this header
// stays so that code which only needs them can say so.
#include "Platform/Foundation/TextHelpers.h"
