// A service slot gives its declared default when empty, hands back what it replaced, and a
// scoped install puts the earlier service back.
#include "Platform/Foundation/ServiceSlot.h"

#include <gtest/gtest.h>

#include "Platform/Net/CookieStore.h"
#include "Platform/Net/MemoryCookieStore.h"

namespace {

struct Service {
    explicit Service(int id) : id(id) {}
    int id;
};

std::shared_ptr<Service> makeDefault() {
    return std::make_shared<Service>(0);
}

TEST(ServiceSlot, AnEmptySlotGivesItsDefaultAndInstallingNullEmptiesItAgain) {
    {
        Platform::ServiceSlot<Service> withoutDefault;
        EXPECT_EQ(withoutDefault.get(), nullptr);
        EXPECT_FALSE(withoutDefault.isInstalled());
    }
    Platform::ServiceSlot<Service> slot(makeDefault);
    const auto fallback = slot.get();
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->id, 0);
    EXPECT_EQ(slot.get(), fallback) << "the default is made once";
    EXPECT_FALSE(slot.isInstalled()) << "a default is not an installed service";

    const auto one = std::make_shared<Service>(1);
    EXPECT_EQ(slot.install(one), nullptr);
    EXPECT_EQ(slot.get(), one);
    EXPECT_TRUE(slot.isInstalled());
    EXPECT_EQ(slot.install(nullptr), one) << "install hands back what it replaced";
    EXPECT_EQ(slot.get(), fallback);
}

TEST(ServiceSlot, ScopedInstallsNestAndPutBackWhatWasThere) {
    Platform::ServiceSlot<Service> slot;
    const auto outer = std::make_shared<Service>(1);
    slot.install(outer);
    {
        Platform::ScopedService<Service> first(slot, std::make_shared<Service>(2));
        {
            Platform::ScopedService<Service> second(slot, std::make_shared<Service>(3));
            EXPECT_EQ(slot.get()->id, 3);
        }
        EXPECT_EQ(slot.get()->id, 2);
    }
    EXPECT_EQ(slot.get(), outer);
}

TEST(ServiceSlot, TheCookieStoreChoosesNoEngineStoreOfItsOwn) {
    // Without an installed store the process keeps cookies in memory, whatever engine runs:
    // WebKit's store is installed explicitly by the runtime.
    EXPECT_NE(dynamic_cast<Platform::MemoryCookieStore*>(Platform::CookieStore::shared().get()),
              nullptr);
    const auto mine = std::make_shared<Platform::MemoryCookieStore>();
    {
        Platform::ScopedService<Platform::CookieStore> installed(Platform::CookieStore::slot(),
                                                                 mine);
        EXPECT_EQ(Platform::CookieStore::shared(), mine);
    }
    EXPECT_NE(Platform::CookieStore::shared(), mine);
}

}  // namespace
