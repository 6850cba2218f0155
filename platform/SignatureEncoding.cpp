#include <algorithm>

#include "platform/Signature.h"

namespace zv {
namespace {

constexpr std::uint8_t SequenceTag = 0x30;
constexpr std::uint8_t IntegerTag = 0x02;
constexpr std::size_t NumberSize = 32;

// One INTEGER at `at`: positive, shortest form, at most 32 significant bytes; written right-aligned into
// `out`. Moves `at` behind it.
bool ReadNumber(std::span<const std::uint8_t> der, std::size_t& at, std::span<std::uint8_t, NumberSize> out) {
    if (der.size() - at < 2 || der[at] != IntegerTag) return false;
    const std::size_t length = der[at + 1];
    at += 2;
    // Lengths above 127 would need the long form, which no number of 33 bytes or less may use.
    if (length == 0 || length > NumberSize + 1 || der.size() - at < length) return false;
    auto value = der.subspan(at, length);
    if (value[0] & 0x80) return false;  // negative
    if (value[0] == 0) {
        // A leading zero is allowed only to keep a high bit from reading as a sign.
        if (length > 1 && !(value[1] & 0x80)) return false;
        if (length > 1) value = value.subspan(1);
    }
    if (value.size() > NumberSize) return false;
    std::fill(out.begin(), out.end(), 0);
    std::copy(value.begin(), value.end(), out.end() - static_cast<std::ptrdiff_t>(value.size()));
    at += length;
    return true;
}

void WriteNumber(std::span<const std::uint8_t, NumberSize> number, std::vector<std::uint8_t>& out) {
    auto first = std::find_if(number.begin(), number.end(), [](std::uint8_t b) { return b != 0; });
    if (first == number.end()) first = number.end() - 1;  // zero is one byte 0x00
    const bool pad = (*first & 0x80) != 0;
    out.push_back(IntegerTag);
    out.push_back(static_cast<std::uint8_t>((number.end() - first) + (pad ? 1 : 0)));
    if (pad) out.push_back(0);
    out.insert(out.end(), first, number.end());
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

std::optional<RawSignature> RawFromDer(std::span<const std::uint8_t> der) {
    if (der.size() < 2 || der[0] != SequenceTag) return std::nullopt;
    const std::size_t length = der[1];
    // Two numbers of at most 35 bytes each fit the short form; the long form is not DER for them.
    if (length & 0x80 || der.size() != 2 + length) return std::nullopt;
    RawSignature raw{};
    std::size_t at = 2;
    if (!ReadNumber(der, at, std::span<std::uint8_t, NumberSize>(raw.data(), NumberSize)))
        return std::nullopt;
    if (!ReadNumber(der, at, std::span<std::uint8_t, NumberSize>(raw.data() + NumberSize, NumberSize))) {
        return std::nullopt;
    }
    if (at != der.size()) return std::nullopt;
    return raw;
}

std::vector<std::uint8_t> DerFromRaw(const RawSignature& raw) {
    std::vector<std::uint8_t> numbers;
    WriteNumber(std::span<const std::uint8_t, NumberSize>(raw.data(), NumberSize), numbers);
    WriteNumber(std::span<const std::uint8_t, NumberSize>(raw.data() + NumberSize, NumberSize), numbers);
    numbers.insert(numbers.begin(), {SequenceTag, static_cast<std::uint8_t>(numbers.size())});
    return numbers;
}

PemBlock FirstPemBlock(std::string_view text) {
    constexpr std::string_view Begin = "-----BEGIN ";
    constexpr std::string_view Dashes = "-----";
    const auto begin = text.find(Begin);
    if (begin == std::string_view::npos) return {};
    const auto labelStart = begin + Begin.size();
    const auto labelEnd = text.find(Dashes, labelStart);
    if (labelEnd == std::string_view::npos) return {};
    PemBlock block;
    block.label = std::string(text.substr(labelStart, labelEnd - labelStart));
    const std::string end = "-----END " + block.label + "-----";
    const auto endAt = text.find(end, labelEnd);
    if (endAt == std::string_view::npos) return {};
    const std::string_view body = text.substr(labelEnd, endAt - labelEnd);
    if (block.label == "PUBLIC KEY") {
        block.kind = PemKind::PublicKey;
    } else if (block.label == "PRIVATE KEY") {
        block.kind = PemKind::PrivateKey;
    } else if (block.label == "ENCRYPTED PRIVATE KEY" ||
               (block.label == "EC PRIVATE KEY" && Contains(body, "ENCRYPTED"))) {
        block.kind = PemKind::EncryptedPrivateKey;
    } else if (block.label == "EC PRIVATE KEY") {
        block.kind = PemKind::EcPrivateKey;
    } else {
        block.kind = PemKind::Other;
    }
    return block;
}

std::string PemKindFault(const PemBlock& block, bool wantPrivate) {
    switch (block.kind) {
        case PemKind::None:
            return std::string(NotPemKeyText);
        case PemKind::PublicKey:
            return wantPrivate ? std::string(PublicForPrivateText) : std::string();
        case PemKind::PrivateKey:
        case PemKind::EcPrivateKey:
            return wantPrivate ? std::string() : std::string(PrivateForPublicText);
        case PemKind::EncryptedPrivateKey:
            return wantPrivate ? std::string(EncryptedKeyText) : std::string(PrivateForPublicText);
        case PemKind::Other:
            break;
    }
    // "RSA PRIVATE KEY", "CERTIFICATE", ...: the label says what it is.
    return std::string(NotP256Text) + " (PEM \"" + block.label + "\")";
}

}  // namespace zv
