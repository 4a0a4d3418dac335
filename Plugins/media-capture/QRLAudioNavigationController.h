#pragma once
// The navigation screen that hosts the recorder screen (for the Done button in its bar); it
// allows exactly the orientations its top screen allows.
#include "Platform/UI/NavigationController.h"

class QRLAudioNavigationController : public Platform::NavigationController {
  public:
    unsigned long supportedInterfaceOrientations() const override;
};
