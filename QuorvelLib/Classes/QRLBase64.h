#pragma once
// Base64 of byte buffers, as byte buffers travel over the bridge in JSON: the standard alphabet
// ("A–Z a–z 0–9 + /"), "=" padding, never a line break. Decoding is lenient on purpose: every
// byte outside the 64-symbol alphabet is skipped wherever it stands ("=", white space, "-", "_",
// anything of 0x80 or above), so decoding never fails; it gives what the alphabet symbols spell.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Foundation/QRLValue.h"

/// Base64 text of `data`: 4 symbols per 3 bytes, the last group padded with "=" or "==".
std::string qrl_base64EncodedString(const QRLData& data);

/// The bytes spelled by the alphabet symbols of `text`: each group of four gives 3 bytes, a final
/// group of three gives 2, of two gives 1, of one nothing. Every other byte is skipped.
QRLData qrl_dataFromBase64String(std::string_view text);

/// Second name of qrl_base64EncodedString.
inline std::string base64EncodedString(const QRLData& data) {
    return qrl_base64EncodedString(data);
}

/// Second name of qrl_dataFromBase64String.
inline QRLData dataFromBase64String(std::string_view text) {
    return qrl_dataFromBase64String(text);
}

namespace QRLBase64 {

/// Length of the text qrl_base64EncodedString gives for `byteCount` bytes.
constexpr std::size_t encodedLength(std::size_t byteCount) {
    return (byteCount + 2) / 3 * 4;
}

/// Number of bytes `symbolCount` alphabet symbols decode to.
constexpr std::size_t decodedLength(std::size_t symbolCount) {
    constexpr std::size_t kTail[4] = {0, 0, 1, 2};
    return symbolCount / 4 * 3 + kTail[symbolCount % 4];
}

/// Room a decode of `textLength` bytes of text needs: what `textLength` symbols could give.
constexpr std::size_t maxDecodedLength(std::size_t textLength) {
    return decodedLength(textLength);
}

/// Whether `byte` is one of the 64 alphabet symbols.
bool isAlphabetSymbol(unsigned char byte);

/// Writes the encodedLength(`count`) symbols of `bytes` to `text`. For callers that fill a
/// buffer of their own; qrl_base64EncodedString is this into a new text.
void encode(const std::uint8_t* bytes, std::size_t count, char* text);

/// Decodes `length` bytes of `text` into `bytes`, which must have room for
/// maxDecodedLength(`length`); gives the number of bytes decoded. The room beyond them may have
/// been written to as scratch.
std::size_t decode(const char* text, std::size_t length, std::uint8_t* bytes);

}  // namespace QRLBase64
