#pragma once
// The application's own command delegate; it keeps the base behaviour.
#include "QuorvelLib/Classes/QRLCommandDelegateImpl.h"

class MainCommandDelegate : public QRLCommandDelegateImpl {
  public:
    using QRLCommandDelegateImpl::QRLCommandDelegateImpl;

    std::shared_ptr<QRLPlugin> getCommandInstance(const std::string& className) override;
    std::optional<std::string> pathForResource(const std::string& resourcepath) override;
};
