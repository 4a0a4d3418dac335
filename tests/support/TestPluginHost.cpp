/*
 * Ties a recording presenter to the host's lifetime; on destruction, a different presenter
 * installed since stays in place.
 */
#include "support/TestPluginHost.h"

namespace testing_support {

TestPluginHost::TestPluginHost() : presenter(Platform::Testing::RecordingPresenter::make()) {}

TestPluginHost::~TestPluginHost() {
    if (Platform::Presenter::shared() == presenter) Platform::Presenter::install(nullptr);
}

}  // namespace testing_support
