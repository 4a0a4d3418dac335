/*
 * Both overrides forward their argument to the base class and return its answer unchanged, adding
 * no lookup of their own.
 */
#include "App/MainCommandDelegate.h"

std::shared_ptr<QRLPlugin> MainCommandDelegate::getCommandInstance(const std::string& className) {
    return QRLCommandDelegateImpl::getCommandInstance(className);
}

std::optional<std::string> MainCommandDelegate::pathForResource(const std::string& resourcepath) {
    return QRLCommandDelegateImpl::pathForResource(resourcepath);
}
