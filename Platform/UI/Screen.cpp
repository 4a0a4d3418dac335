/*
 * Holds the single Screen, created on first use and shared by reference.
 */
#include "Platform/UI/Screen.h"

namespace Platform {

Screen& Screen::mainScreen() {
    static Screen screen;
    return screen;
}

}  // namespace Platform
