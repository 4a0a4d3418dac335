#include "Plugins/console/QRLLogger.h"

#include "Platform/Foundation/Log.h"

const QRLPlugin::ActionTable& QRLLogger::actionTable() const {
    static const ActionTable kActions = {{"logLevel", action(&QRLLogger::logLevel)}};
    return kActions;
}

namespace {

/// The text "%@" gives for an argument: a missing one (or null) reads "(null)".
std::string textOf(const std::optional<std::string>& description) {
    return description ? *description : QRLFormat("%@", nullptr);
}

}  // namespace

void QRLLogger::logLevel(const QRLInvokedUrlCommand& command) {
    // The page's texts are only ever arguments of the format, never the format itself.
    const std::string message = textOf(command.descriptionArgument(1));
    if (command.textArgument(0) == "LOG") {
        QRLLog("%@", message);
    } else {
        QRLLog("%@: %@", textOf(command.descriptionArgument(0)), message);
    }
}
