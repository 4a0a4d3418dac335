/*
 * Checks the texts a plugin result turns into: the JSON of its message, the record with status and
 * keep flag, and the callback script wrapped around that record. Results are mostly built through
 * static factories and compared with exact texts, so a change in spacing or escaping shows up. A
 * message that cannot be written gives an absent optional and a log line instead of an exception,
 * so several tests read a log capture next to the return value.
 */
#include "QuorvelLib/Classes/QRLPluginResult.h"

#include <gtest/gtest.h>

#include <limits>

#include "Platform/Testing/LogCapture.h"
#include "QuorvelLib/Classes/QRLJSONSerializing.h"

using R = QRLPluginResult;
using S = QRLResultStatus;

namespace {

TEST(QRLPluginResult, MessageTextOfEveryFactory) {
    struct Case {
        R::Ptr result;
        std::string json;
    } cases[] = {
        {R::resultWithStatus(S::OK), "null"},
        {R::resultWithStatusMessageAsString(S::OK, "abc"), "\"abc\""},
        {R::resultWithStatusMessageAsString(S::OK, ""), "\"\""},
        {R::resultWithStatusMessageAsBool(S::OK, true), "true"},
        {R::resultWithStatusMessageAsBool(S::OK, false), "false"},
        {R::resultWithStatusMessageAsInt(S::OK, -5), "-5"},
        {R::resultWithStatusMessageAsDouble(S::OK, 2.5), "2.5"},
        {R::resultWithStatusMessageAsArray(S::OK, QRLValue::array({1, "x"})), "[1,\"x\"]"},
        {R::resultWithStatusMessageAsDictionary(S::OK, QRLValue::object({{"a", 1}})), "{\"a\":1}"},
        {R::resultWithStatusMessageAsArrayBuffer(S::OK, {}),
         "{\"QRLType\":\"ArrayBuffer\",\"data\":\"\"}"},
        {R::resultWithStatusMessageAsArrayBuffer(S::OK, {'h', 'i'}),
         "{\"QRLType\":\"ArrayBuffer\",\"data\":\"aGk=\"}"},
        {R::resultWithStatusMessageToErrorObject(S::ERROR, 3), "{\"code\":3}"},
        {R::resultWithStatusMessageAsMultipart(
             S::OK, QRLValue::array({"t", Platform::makeData({1, 2, 3}), 7})),
         "{\"QRLType\":\"MultiPart\",\"messages\":[\"t\",{\"QRLType\":\"ArrayBuffer\",\"data\":"
         "\"AQID\"},7]}"},
    };
    for (const auto& c : cases) {
        // The placeholder differs from all expected texts, "null" included, so an absent text
        // cannot pass for a JSON null.
        EXPECT_EQ(c.result->argumentsAsJSON().value_or("<absent>"), c.json);
        EXPECT_FALSE(c.result->keepCallback());
        // Byte buffers are written straight from their bytes until the value form is asked
        // for; both forms give the same text.
        const auto& message = c.result->message();
        // A result without a message may only be the row expecting "null"; for the others the
        // expected text is parsed and must equal the message as a value.
        EXPECT_EQ(message ? qrl_JSONFragment(c.json) == *message : c.json == "null", true)
            << c.json;
        // Order matters: message() above has asked for the value form by now, so this second call
        // covers the other way of writing. For the bytes of "hi" both must give "aGk=".
        EXPECT_EQ(c.result->argumentsAsJSON().value_or("<absent>"), c.json);
    }
}

TEST(QRLPluginResult, StatusIsCarriedUnchanged) {
    // 42 has no status text, as the last check here shows, yet the result carries it without
    // mapping it to an error.
    EXPECT_EQ(R::resultWithStatus(static_cast<S>(42))->status(), 42);
    EXPECT_EQ(R().status(), 0);
    EXPECT_FALSE(R().message());
    EXPECT_EQ(R::statusText(1), "OK");
    EXPECT_EQ(R::statusText(9), "Error");
    EXPECT_EQ(R::statusText(42), "");
}

TEST(QRLPluginResult, UnwritableMessageGivesAbsentTextAndALogLine) {
    Platform::Testing::LogCapture log;
    // Only the top level of a multipart array is converted; a nested buffer cannot be written.
    auto nested = R::resultWithStatusMessageAsMultipart(
        S::OK, QRLValue::array({QRLValue::array({Platform::makeData({1})})}));
    EXPECT_FALSE(nested->argumentsAsJSON());
    // JSON has no notation for NaN, so the factory accepts the number and only writing it fails.
    auto nan = R::resultWithStatusMessageAsDouble(S::OK, std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(nan->argumentsAsJSON());
    // One line for each failed result; the lone double is logged under the array prefix too.
    EXPECT_EQ(log.countContaining("NSArray JSONString error: "), 2u);
}

TEST(QRLPluginResult, OlderCallbackScriptsKeepTheIdInsideItsQuotes) {
    auto result = R::resultWithStatusMessageAsString(S::OK, "m");
    result->setKeepCallbackAsBool(true);
    // The record is parsed back instead of compared as text, so the order of its keys is left
    // open.
    const auto record = qrl_JSONObject(result->toJSONString().value());
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["status"], 1);
    EXPECT_EQ((*record)["message"], "m");
    EXPECT_EQ((*record)["keepCallback"], true);

    // A backward search from position 0 can match only at the very start, which makes this a
    // prefix test.
    const std::string valid = result->toSuccessCallbackString("Camera1.take_2-x");
    EXPECT_EQ(valid.rfind("quorvel.callbackSuccess('Camera1.take_2-x',{", 0), 0u) << valid;
    EXPECT_EQ(valid.substr(valid.size() - 3), "});");

    // The quote and the line feed come out as a backslash pair each, so the whole id stays one
    // string literal of the script.
    const std::string hostile = result->toErrorCallbackString("x');alert(1);//\n");
    EXPECT_EQ(hostile.rfind("quorvel.callbackError('x\\');alert(1);//\\n',{", 0), 0u) << hostile;
}

TEST(QRLPluginResult, VerboseSwitchAddsLogLines) {
    Platform::Testing::LogCapture log;
    auto result = R::resultWithStatus(S::OK);
    (void)result->toSuccessCallbackString("a");
    EXPECT_EQ(log.lines().size(), 0u);
    R::setVerbose(true);
    (void)result->toSuccessCallbackString("a");
    // The switch is static and would stay on for later tests, so it goes off before the checks.
    R::setVerbose(false);
    EXPECT_EQ(log.countContaining("PluginResult:toJSONString - "), 1u);
    EXPECT_EQ(
        log.countContaining("PluginResult toSuccessCallbackString: quorvel.callbackSuccess('a',"),
        1u);
}

TEST(QRLJSONSerializing, LayoutsAndFailureLines) {
    Platform::Testing::LogCapture log;
    EXPECT_EQ(qrl_JSONString(QRLValue::array({1, 2})).value(), "[1,2]");
    const auto dict = qrl_JSONString(QRLValue::object({{"a", 1}})).value();
    EXPECT_NE(dict.find('\n'), std::string::npos);  // indented
    // A bare string is valid JSON but no object, so this reader refuses it while the fragment
    // reader below takes it.
    EXPECT_FALSE(qrl_JSONObject("\"bare\""));
    EXPECT_EQ(qrl_JSONFragment("\"bare\"").value(), "bare");
    EXPECT_FALSE(qrl_JSONFragment("{"));
    EXPECT_FALSE(qrl_JSONString(QRLValue::object({{"b", Platform::makeData({})}})));
    // One line from the bare string read as an object and one from the unfinished "{" read as a
    // fragment.
    EXPECT_EQ(log.countContaining("NSString JSONObject error: "), 2u);
    EXPECT_EQ(log.countContaining("NSDictionary JSONString error: "), 1u);
}

}  // namespace
