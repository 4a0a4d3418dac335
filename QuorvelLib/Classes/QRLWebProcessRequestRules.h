#pragma once
// The URL protocol's rules as a web process's extension asks for them: the same decision the
// protocol makes in the UI process, applied before a request leaves the page. Photo-library URLs
// and requests of pages without a registered controller go on untouched; bridge requests and the
// whitelist's refusals go to the UI process, which answers them; a local file a page may not read
// is not loaded at all.
#include "Platform/UI/WebProcessRequestRules.h"
#include "QuorvelLib/Classes/QRLURLProtocolRules.h"

class QRLWebProcessRequestRules : public Platform::WebProcessRequestRules {
  public:
    void setState(const Platform::RequestFilterState& state) override;
    Platform::PageRequestRoute route(
        std::string_view uri,
        const std::function<Platform::URLRequest()>& withHeaders) const override;
    std::string uriForUIProcess(std::string_view uri) const override;

  private:
    QRLURLProtocolRules rules_;
};
