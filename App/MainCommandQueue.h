#pragma once
// The application's own command queue; it keeps the base behaviour.
#include "QuorvelLib/Classes/QRLCommandQueue.h"

class MainCommandQueue : public QRLCommandQueue {
  public:
    using QRLCommandQueue::QRLCommandQueue;

    bool execute(const QRLInvokedUrlCommand& command) override;
};
