#pragma once
// The three rotation questions a screen is asked. The web-view controller answers them (the
// page may veto an orientation); screens shown over it forward them.
#include "Platform/UI/InterfaceOrientation.h"
#include "Platform/UI/Presenter.h"

class QRLScreenOrientationDelegate : public Platform::InterfaceRotationDelegate {
  public:
    /// The mask of the orientations the screen supports now.
    virtual unsigned long supportedInterfaceOrientations() = 0;
    virtual bool shouldAutorotateToInterfaceOrientation(long interfaceOrientation) = 0;
    virtual bool shouldAutorotate() = 0;
};
