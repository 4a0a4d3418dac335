#pragma once
// The console plugin: writes the page's console messages to the native log, with the level the
// page gives ("LOG" lines carry the message alone).
#include <string>

#include "QuorvelLib/Classes/QRLPlugin.h"

class QRLLogger : public QRLPlugin {
  public:
    std::string className() const override { return "QRLLogger"; }
    const ActionTable& actionTable() const override;

    /// Arguments: the level and the message. Never answers.
    void logLevel(const QRLInvokedUrlCommand& command);
};
