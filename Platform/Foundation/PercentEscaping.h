#pragma once
// Percent escapes and UTF-8 validation live with the other text helpers; this header stays so
// that code which only needs URL escapes can say so.
#include "Platform/Foundation/TextHelpers.h"
