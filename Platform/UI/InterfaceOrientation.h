#pragma once
// The platform's interface orientations (the numbers screens and controllers exchange) and the
// masks of sets of them: bit (1 << orientation) for each orientation in the set.
namespace Platform {

enum InterfaceOrientation : long {
    UIInterfaceOrientationUnknown = 0,
    UIInterfaceOrientationPortrait = 1,
    UIInterfaceOrientationPortraitUpsideDown = 2,
    UIInterfaceOrientationLandscapeRight = 3,
    UIInterfaceOrientationLandscapeLeft = 4,
};

/// The mask of one orientation.
constexpr unsigned long interfaceOrientationMask(long orientation) {
    return 1ul << orientation;
}

/// All four orientations: 30.
inline constexpr unsigned long UIInterfaceOrientationMaskAll =
    interfaceOrientationMask(UIInterfaceOrientationPortrait) |
    interfaceOrientationMask(UIInterfaceOrientationPortraitUpsideDown) |
    interfaceOrientationMask(UIInterfaceOrientationLandscapeRight) |
    interfaceOrientationMask(UIInterfaceOrientationLandscapeLeft);

}  // namespace Platform
