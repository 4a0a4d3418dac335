/*
 * Takes the allowed orientations from the top screen, or from the base class when there is none.
 */
#include "Plugins/media-capture/QRLAudioNavigationController.h"

unsigned long QRLAudioNavigationController::supportedInterfaceOrientations() const {
    if (auto top = topViewController()) return top->supportedInterfaceOrientations();
    return NavigationController::supportedInterfaceOrientations();
}
