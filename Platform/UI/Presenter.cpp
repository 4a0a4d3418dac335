#include "Platform/UI/Presenter.h"

namespace Platform {
namespace {

std::shared_ptr<Presenter>& installed() {
    static std::shared_ptr<Presenter> presenter;
    return presenter;
}

}  // namespace

std::shared_ptr<Presenter> Presenter::shared() {
    return installed();
}

void Presenter::install(std::shared_ptr<Presenter> presenter) {
    installed() = std::move(presenter);
}

}  // namespace Platform
