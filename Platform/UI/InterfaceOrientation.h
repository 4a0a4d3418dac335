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

/// True for the two portrait orientations (and for anything that is not an orientation, which
/// the window shows upright).
constexpr bool isPortraitOrientation(long orientation) {
    return orientation != UIInterfaceOrientationLandscapeRight &&
           orientation != UIInterfaceOrientationLandscapeLeft;
}

/// The orientation the interface turns to when it may take any of `allowed`: the device's
/// (device orientations 1–4 have the interface's numbers) when allowed, else the current one
/// when allowed, else the first allowed of 1–4. An empty mask keeps the current orientation.
constexpr long pickInterfaceOrientation(long deviceOrientation, long currentOrientation,
                                        unsigned long allowed) {
    const auto allows = [allowed](long orientation) {
        return orientation >= UIInterfaceOrientationPortrait &&
               orientation <= UIInterfaceOrientationLandscapeLeft &&
               (allowed & interfaceOrientationMask(orientation)) != 0;
    };
    if (allows(deviceOrientation)) return deviceOrientation;
    if (allows(currentOrientation)) return currentOrientation;
    for (long orientation = UIInterfaceOrientationPortrait;
         orientation <= UIInterfaceOrientationLandscapeLeft; ++orientation)
        if (allows(orientation)) return orientation;
    return currentOrientation;
}

}  // namespace Platform
