// Decodes arbitrary text and checks the decoder against a plain bit-by-bit reading of the same
// text, the decoded length against the number of alphabet symbols, and that encoding what was
// decoded and decoding it again gives the same bytes. The input is also encoded as raw bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "QuorvelLib/Classes/QRLBase64.h"

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "FuzzBase64: %s\n", what);
    std::abort();
}

// Six bits per alphabet symbol, a byte out whenever eight have gathered; everything else skipped.
QRLData referenceDecode(std::string_view text, std::size_t& symbols) {
    QRLData out;
    std::uint32_t bits = 0;
    int held = 0;
    symbols = 0;
    for (char c : text) {
        const std::size_t value = kAlphabet.find(c);
        if (value == std::string_view::npos) continue;
        ++symbols;
        bits = (bits << 6 | static_cast<std::uint32_t>(value)) & 0xFFFFFF;
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> held));
        }
    }
    return out;
}

bool isCanonicalText(const std::string& text, std::size_t byteCount) {
    if (text.size() != (byteCount + 2) / 3 * 4) return false;
    const std::size_t padding = byteCount % 3 == 0 ? 0 : 3 - byteCount % 3;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool pad = i >= text.size() - padding;
        if (pad ? text[i] != '=' : kAlphabet.find(text[i]) == std::string_view::npos) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const QRLData decoded = qrl_dataFromBase64String(text);
    std::size_t symbols = 0;
    const QRLData expected = referenceDecode(text, symbols);
    const std::size_t tail[4] = {0, 0, 1, 2};
    check(decoded.size() == symbols / 4 * 3 + tail[symbols % 4],
          "decoded length does not follow the symbol count");
    check(decoded == expected, "decoded bytes differ from the plain reading");

    const std::string encoded = qrl_base64EncodedString(decoded);
    check(isCanonicalText(encoded, decoded.size()), "encoded text is not canonical");
    check(qrl_dataFromBase64String(encoded) == decoded, "decode(encode(decode(x))) != decode(x)");

    const QRLData raw(data, data + size);
    const std::string rawText = qrl_base64EncodedString(raw);
    check(isCanonicalText(rawText, raw.size()), "encoded input is not canonical");
    check(qrl_dataFromBase64String(rawText) == raw, "decode(encode(x)) != x");
    return 0;
}
