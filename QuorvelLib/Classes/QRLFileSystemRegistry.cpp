#include "QuorvelLib/Classes/QRLFileSystemRegistry.h"

#include "QuorvelLib/Classes/QRLCommandDelegate.h"
#include "QuorvelLib/Classes/QRLPlugin.h"

std::shared_ptr<QRLFileSystemRegistry> QRLFileSystemRegistry::fromCommandDelegate(
    const std::shared_ptr<QRLCommandDelegate>& delegate) {
    if (!delegate) return nullptr;
    // A cross cast: the plugin serving "File" is a registry as well as a plugin.
    return std::dynamic_pointer_cast<QRLFileSystemRegistry>(
        delegate->getCommandInstance(kServiceName));
}
