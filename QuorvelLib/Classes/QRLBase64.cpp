#include "QuorvelLib/Classes/QRLBase64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

// Byte buffers of many megabytes (photos, recordings, file reads) cross the bridge as Base64, so
// both directions work on whole words: encoding turns 12 bits into two symbols with one lookup in
// a table of symbol pairs; decoding looks up four symbols in four pre-shifted tables whose
// entries OR together into the 24-bit group, with a flag bit that marks any byte outside the
// alphabet. Clean text stays on that fast path; a group with anything else in it is decoded
// symbol by symbol, skipping the foreign bytes, and the fast path resumes after it.

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// ---------------------------------------------------------------------------------------------
// Encoding

struct PairTable {
    char pairs[4096][2];
};

constexpr PairTable makePairTable() {
    PairTable table{};
    for (int i = 0; i < 4096; ++i) {
        table.pairs[i][0] = kAlphabet[i >> 6];
        table.pairs[i][1] = kAlphabet[i & 0x3F];
    }
    return table;
}

alignas(64) constexpr PairTable kPairTable = makePairTable();

// The value with its bytes in big-endian (most significant first) memory order, and back.
inline std::uint64_t bigEndian64(std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::big) return v;
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_bswap64(v);
#else
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i, v >>= 8) swapped = swapped << 8 | (v & 0xFF);
    return swapped;
#endif
}

inline std::uint64_t loadBigEndian64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return bigEndian64(v);
}

inline void storeBigEndian64(std::uint8_t* p, std::uint64_t v) {
    v = bigEndian64(v);
    std::memcpy(p, &v, sizeof v);
}

inline void putPair(char* out, std::uint64_t twelveBits) {
    std::memcpy(out, kPairTable.pairs[twelveBits & 0xFFF], 2);
}

// ---------------------------------------------------------------------------------------------
// Decoding

constexpr std::uint8_t kNotASymbol = 0xFF;
// Set in every table entry of a byte outside the alphabet; above the 24 bits of a group.
constexpr std::uint32_t kForeignFlag = 0x01000000;

constexpr std::array<std::uint8_t, 256> makeSymbolValues() {
    std::array<std::uint8_t, 256> values{};
    for (auto& v : values) v = kNotASymbol;
    for (int i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    return values;
}

constexpr std::array<std::uint8_t, 256> kSymbolValue = makeSymbolValues();

struct GroupTables {
    // shifted[k][byte]: the symbol's 6 bits at position k of a group of four, or kForeignFlag.
    std::uint32_t shifted[4][256];
};

constexpr GroupTables makeGroupTables() {
    GroupTables tables{};
    for (int k = 0; k < 4; ++k) {
        for (int b = 0; b < 256; ++b) {
            const std::uint8_t v = kSymbolValue[b];
            tables.shifted[k][b] =
                v == kNotASymbol ? kForeignFlag : std::uint32_t{v} << (18 - 6 * k);
        }
    }
    return tables;
}

alignas(64) constexpr GroupTables kGroupTables = makeGroupTables();

// The 24-bit value of four symbols, with kForeignFlag set when any of them is not a symbol.
inline std::uint32_t group(const unsigned char* s) {
    return kGroupTables.shifted[0][s[0]] | kGroupTables.shifted[1][s[1]] |
           kGroupTables.shifted[2][s[2]] | kGroupTables.shifted[3][s[3]];
}

inline void putGroup(std::uint8_t* out, std::uint32_t bits) {
    out[0] = static_cast<std::uint8_t>(bits >> 16);
    out[1] = static_cast<std::uint8_t>(bits >> 8);
    out[2] = static_cast<std::uint8_t>(bits);
}

}  // namespace

namespace QRLBase64 {

bool isAlphabetSymbol(unsigned char byte) {
    return kSymbolValue[byte] != kNotASymbol;
}

void encode(const std::uint8_t* in, std::size_t count, char* out) {
    const std::uint8_t* const end = in + count;

    // Six bytes (48 bits, four pairs) per 64-bit load; the load reads two bytes beyond them.
    while (end - in >= 14) {
        const std::uint64_t a = loadBigEndian64(in);
        const std::uint64_t b = loadBigEndian64(in + 6);
        putPair(out, a >> 52);
        putPair(out + 2, a >> 40);
        putPair(out + 4, a >> 28);
        putPair(out + 6, a >> 16);
        putPair(out + 8, b >> 52);
        putPair(out + 10, b >> 40);
        putPair(out + 12, b >> 28);
        putPair(out + 14, b >> 16);
        in += 12;
        out += 16;
    }
    while (end - in >= 3) {
        const std::uint32_t bits = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
        putPair(out, bits >> 12);
        putPair(out + 2, bits);
        in += 3;
        out += 4;
    }
    if (end - in == 2) {
        const std::uint32_t bits = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8;
        putPair(out, bits >> 12);
        out[2] = kAlphabet[(bits >> 6) & 0x3F];
        out[3] = '=';
    } else if (end - in == 1) {
        putPair(out, std::uint32_t{in[0]} << 4);
        out[2] = '=';
        out[3] = '=';
    }
}

std::size_t decode(const char* text, std::size_t length, std::uint8_t* const first) {
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    const auto* const end = in + length;
    std::uint8_t* out = first;

    for (;;) {
        // Clean text: two groups at a time, stored as one 8-byte word of which 6 bytes count (the
        // other two are overwritten next or cut off). Twelve bytes of text still to come mean
        // room for at least nine more bytes of output, so the word always fits.
        while (end - in >= 12) {
            const std::uint32_t a = group(in);
            const std::uint32_t b = group(in + 4);
            if ((a | b) & kForeignFlag) break;
            storeBigEndian64(out, std::uint64_t{a} << 40 | std::uint64_t{b} << 16);
            in += 8;
            out += 6;
        }
        // A group with foreign bytes in it, or the last few symbols: one symbol at a time.
        std::uint32_t bits = 0;
        int symbols = 0;
        while (symbols < 4 && in < end) {
            const std::uint8_t v = kSymbolValue[*in++];
            if (v == kNotASymbol) continue;
            bits = bits << 6 | v;
            ++symbols;
        }
        if (symbols == 4) {
            putGroup(out, bits);
            out += 3;
            continue;
        }
        // The text has ended inside a group: three symbols carry 2 bytes, two carry 1.
        if (symbols == 3) {
            out[0] = static_cast<std::uint8_t>(bits >> 10);
            out[1] = static_cast<std::uint8_t>(bits >> 2);
            out += 2;
        } else if (symbols == 2) {
            out[0] = static_cast<std::uint8_t>(bits >> 4);
            out += 1;
        }
        return static_cast<std::size_t>(out - first);
    }
}

}  // namespace QRLBase64

std::string qrl_base64EncodedString(const QRLData& data) {
    const std::size_t length = QRLBase64::encodedLength(data.size());
    std::string text;
#if defined(__cpp_lib_string_resize_and_overwrite)
    text.resize_and_overwrite(length, [&](char* out, std::size_t n) {
        QRLBase64::encode(data.data(), data.size(), out);
        return n;
    });
#else
    text.resize(length);
    QRLBase64::encode(data.data(), data.size(), text.data());
#endif
    return text;
}

QRLData qrl_dataFromBase64String(std::string_view text) {
    // The buffer starts at the most the text could give and is cut to what it did give.
    QRLData data(QRLBase64::maxDecodedLength(text.size()));
    data.resize(QRLBase64::decode(text.data(), text.size(), data.data()));
    // Text that was mostly foreign bytes should not leave a large unused reservation behind.
    if (data.size() < data.capacity() / 2) data.shrink_to_fit();
    return data;
}
