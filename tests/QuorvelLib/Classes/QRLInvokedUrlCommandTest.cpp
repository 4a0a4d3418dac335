/*
 * Checks how a command is read from a JSON array holding callback id, class name, method name and
 * arguments, and how its arguments are then fetched. Commands are built by two routes: from an
 * already parsed value, and from the element handed to a visitor while the text is read. The tests
 * that use both routes expect the same fields, refusals and decoded byte buffers from each. The
 * rest go through the parsed value alone.
 */
#include "QuorvelLib/Classes/QRLInvokedUrlCommand.h"

#include <gtest/gtest.h>

#include "Platform/Foundation/JSONSerialization.h"
#include "Platform/Testing/LogCapture.h"

using Kind = QRLInvokedUrlCommand::Kind;

namespace {

QRLValue parse(const char* text) {
    return QRLValue::parse(text);
}

TEST(QRLInvokedUrlCommand, ReadsTheCommandArray) {
    auto command =
        QRLInvokedUrlCommand::commandFromJson(parse(R"(["cb1","Camera","takePicture",[1,"a"]])"));
    ASSERT_TRUE(command);
    EXPECT_EQ(command->callbackId(), "cb1");
    EXPECT_EQ(command->className(), "Camera");
    EXPECT_EQ(command->methodName(), "takePicture");
    EXPECT_EQ(command->arguments().size(), 2u);

    // A null callback id still gives a command; the id is just absent.
    auto noId = QRLInvokedUrlCommand::commandFromJson(parse(R"([null,"S","a",[]])"));
    ASSERT_TRUE(noId);
    EXPECT_FALSE(noId->callbackId());
}

TEST(QRLInvokedUrlCommand, RefusesArraysWithoutTheCommandShape) {
    Platform::Testing::LogCapture log;
    // Each text misses the shape differently: no elements, three instead of four, an object where
    // the arguments array belongs, and a top level that is an object or a string.
    for (const char* text :
         {R"([])", R"(["a","b","c"])", R"(["a","b","c",{}])", R"({"a":1})", R"("x")"}) {
        EXPECT_FALSE(QRLInvokedUrlCommand::commandFromJson(parse(text))) << text;
    }
    EXPECT_EQ(log.countContaining("ERROR: Malformed command"), 5u);
    // A service or action that is not text leaves the name absent; the queue reports it.
    auto command = QRLInvokedUrlCommand::commandFromJson(parse(R"(["a",5,null,[]])"));
    ASSERT_TRUE(command);
    EXPECT_FALSE(command->className());
    EXPECT_FALSE(command->methodName());
}

// A command made from a parsed value, and one made straight from the parsed text, as the
// queue makes them.
std::shared_ptr<QRLInvokedUrlCommand> fromText(const char* text) {
    std::shared_ptr<QRLInvokedUrlCommand> command;
    Platform::JSONSerialization::visit(text, false, [&](const Platform::JSONElement& entry) {
        if (auto made = QRLInvokedUrlCommand::fromJsonElement(entry))
            command = std::make_shared<QRLInvokedUrlCommand>(std::move(*made));
    });
    // Still null when the element was refused or the visitor never ran, so callers can test it
    // like the result of commandFromJson.
    return command;
}

using Builder = std::shared_ptr<QRLInvokedUrlCommand> (*)(const char*);
// The lambda captures nothing, so it converts to the same plain function pointer type as fromText.
// The order matters where the entries are picked by index: 0 is the parsed value, 1 the text.
const Builder kBuilders[] = {
    [](const char* text) { return QRLInvokedUrlCommand::commandFromJson(parse(text)); },
    fromText,
};

TEST(QRLInvokedUrlCommand, EitherWayOfBuildingReadsTheSameCommand) {
    // 18446744073709551615 is 2^64 - 1, which fits an unsigned 64-bit integer but not a signed
    // one; 1 beside 1.0 tells integers from floats.
    const char* text = R"(["cb1",null,"act",[1,1.0,"s",null,{"k":[true]},18446744073709551615]])";
    const auto a = kBuilders[0](text);
    const auto b = kBuilders[1](text);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->callbackId(), "cb1");
    EXPECT_EQ(a->callbackId(), b->callbackId());
    EXPECT_EQ(a->className(), b->className());
    // Equal to a's name by the check above, so absent in both.
    EXPECT_FALSE(b->className());
    EXPECT_EQ(a->methodName(), b->methodName());
    EXPECT_EQ(a->arguments(), b->arguments());
    // Asks for the kind, so 1.0 read as the integer 1 fails here.
    EXPECT_TRUE(b->arguments()[1].is_number_float());

    Platform::Testing::LogCapture log;
    for (const char* malformed : {R"([])", R"(["a","b","c"])", R"(["a","b","c",{}])", R"({"a":1})"})
        EXPECT_FALSE(fromText(malformed)) << malformed;
    EXPECT_EQ(log.countContaining("ERROR: Malformed command"), 4u);
}

TEST(QRLInvokedUrlCommand, DecodesTopLevelByteBuffersOnly) {
    for (const Builder build : kBuilders) {
        auto command = build(R"(["c","S","a",[
        {"QRLType":"ArrayBuffer","data":"aGk="},
        {"QRLType":"ArrayBuffer","data":""},
        {"QRLType":"ArrayBuffer"},
        {"QRLType":"Other","data":"aGk="},
        [{"QRLType":"ArrayBuffer","data":"aGk="}],
        {"QRLType":"ArrayBuffer","data":5}
    ]])");
        ASSERT_TRUE(command);
        const auto& args = command->arguments();
        ASSERT_TRUE(args[0].is_binary());
        // The base64 text aGk= stands for two bytes, h and i.
        EXPECT_EQ(args[0].get_binary(), (QRLData{'h', 'i'}));
        ASSERT_TRUE(args[1].is_binary());
        EXPECT_TRUE(args[1].get_binary().empty());
        // With no data member at all the object is left as it was, unlike index 5, where the
        // member exists but is a number.
        EXPECT_TRUE(args[2].is_object());
        EXPECT_TRUE(args[3].is_object());
        // The same object that decodes at index 0 stays an object inside a nested array.
        EXPECT_TRUE(args[4][0].is_object());
        ASSERT_TRUE(args[5].is_binary());  // "data" that is not text gives no bytes
        EXPECT_TRUE(args[5].get_binary().empty());
    }
}

TEST(QRLInvokedUrlCommand, ArgumentAccessByPositionDefaultAndKind) {
    auto command = QRLInvokedUrlCommand::commandFromJson(
        parse(R"(["c","S","a",["text",7,null,true,[1],{"k":1}]])"));
    ASSERT_TRUE(command);
    // The default is text, yet it also comes back for a Number or Array request that does not
    // match: it is not held to the requested kind.
    const QRLValue def = "default";
    struct Case {
        std::size_t index;
        Kind kind;
        QRLValue want;
    } cases[] = {
        {0, Kind::String, "text"},
        {0, Kind::Number, def},
        {1, Kind::Number, 7},
        {1, Kind::String, def},
        {2, Kind::None, def},
        {3, Kind::Number, true},  // a boolean is a number
        {4, Kind::Array, QRLValue::array({1})},
        {5, Kind::Dictionary, QRLValue::object({{"k", 1}})},
        {5, Kind::Array, def},
        {6, Kind::None, def},
        {99, Kind::None, def},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(command->argumentAtIndex(c.index, def, c.kind), c.want) << c.index;
    }
    EXPECT_FALSE(command->argumentAtIndex(2));  // JSON null reads as absent
    // Six arguments take indexes 0 to 5, so 6 is the first one past the end.
    EXPECT_FALSE(command->argumentAtIndex(6));
    EXPECT_EQ(command->argumentAtIndex(1).value(), 7);
}

}  // namespace
