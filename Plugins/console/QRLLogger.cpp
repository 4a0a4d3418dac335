#include "Plugins/console/QRLLogger.h"

#include "Platform/Foundation/Log.h"

const QRLPlugin::ActionTable& QRLLogger::actionTable() const {
    static const ActionTable kActions = {{"logLevel", action(&QRLLogger::logLevel)}};
    return kActions;
}

namespace {

/// The text "%@" gives for an argument: a missing one (or null) reads "(null)".
std::string textOf(const std::optional<QRLValue>& argument) {
    return argument ? QRLFormat("%@", *argument) : QRLFormat("%@", nullptr);
}

}  // namespace

void QRLLogger::logLevel(const QRLInvokedUrlCommand& command) {
    // The page's texts are only ever arguments of the format, never the format itself.
    const auto level = command.argumentAtIndex(0);
    const std::string message = textOf(command.argumentAtIndex(1));
    if (level && *level == "LOG") {
        QRLLog("%@", message);
    } else {
        QRLLog("%@: %@", textOf(level), message);
    }
}
