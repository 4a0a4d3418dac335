/*
 * Builds Device values from supplied text instead of the real system, so that each fallback can be
 * checked on any machine. One test covers the os-release parser alone, and the last one reads the
 * running machine.
 */
#include "Platform/UI/Device.h"

#include <gtest/gtest.h>

namespace {

using Platform::Device;

TEST(Device, FactsComeFromOsReleaseUnameAndTheFirmware) {
    Device::Sources debian;
    debian.osRelease =
        "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian "
        "GNU/Linux\"\nVERSION_ID=\"12\"\n"
        "# comment\nID=debian\n";
    debian.sysname = "Linux";
    debian.release = "6.1.0-18-amd64";
    debian.machine = "x86_64";
    // The trailing newline must not reach the model.
    debian.productName = "ThinkPad X1 Carbon Gen 9\n";
    const auto device = Device::fromSources(debian);
    EXPECT_EQ(device.systemName(), "Debian GNU/Linux");
    EXPECT_EQ(device.systemVersion(), "12");
    EXPECT_EQ(device.machine(), "x86_64");
    EXPECT_EQ(device.model(), "ThinkPad X1 Carbon Gen 9");
    EXPECT_TRUE(device.isMultitaskingSupported());

    // A rolling system without a version, no os-release at all, a device-tree model.
    Device::Sources bare;
    bare.osRelease = "NAME='Arch Linux'\n";
    bare.sysname = "Linux";
    bare.release = "6.7.1-arch1";
    bare.machine = "aarch64";
    // The explicit length of 31 keeps the NUL after the 30 visible characters; without it the
    // string would stop there. The model must come out without it.
    bare.productName = std::string("Raspberry Pi 4 Model B Rev 1.4\0", 31);
    const auto arch = Device::fromSources(bare);
    EXPECT_EQ(arch.systemName(), "Arch Linux");
    // With no VERSION_ID the kernel release serves as the version.
    EXPECT_EQ(arch.systemVersion(), "6.7.1-arch1");
    EXPECT_EQ(arch.model(), "Raspberry Pi 4 Model B Rev 1.4");
    bare.osRelease.clear();
    bare.productName.clear();
    // With neither text left, the name and the model both fall back to sysname.
    const auto nothing = Device::fromSources(bare);
    EXPECT_EQ(nothing.systemName(), "Linux");
    EXPECT_EQ(nothing.model(), "Linux");
}

TEST(Device, OsReleaseValuesLoseTheirQuotesAndEscapes) {
    const auto fields = Device::parseOsRelease(
        "A=\"say \\\"hi\\\" \\$HOME\"\nB=plain\nC=''\n=nokey\nbroken line\n");
    EXPECT_EQ(fields.at("A"), "say \"hi\" $HOME");
    EXPECT_EQ(fields.at("B"), "plain");
    EXPECT_EQ(fields.at("C"), "");
    // The line with an empty key and the one without an equals sign are skipped, which leaves A, B
    // and C.
    EXPECT_EQ(fields.size(), 3u);
}

TEST(Device, TheRunningMachineHasAMachineTypeAndAVersion) {
    // The real values differ between machines, so they are only required not to be empty.
    const auto& device = Device::current();
    EXPECT_FALSE(device.machine().empty());
    EXPECT_FALSE(device.systemVersion().empty());
    EXPECT_FALSE(device.model().empty());
}

}  // namespace
