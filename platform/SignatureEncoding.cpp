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

// One DER element: its tag and contents. Definite lengths in their shortest form only.
struct Element {
    std::uint8_t tag = 0;
    std::span<const std::uint8_t> value;
};

bool ReadElement(std::span<const std::uint8_t>& in, Element& out) {
    if (in.size() < 2) return false;
    out.tag = in[0];
    std::size_t length = in[1], header = 2;
    if (length & 0x80) {
        const std::size_t count = length & 0x7F;
        if (count == 0 || count > 2 || in.size() < 2 + count || in[2] == 0) return false;
        length = 0;
        for (std::size_t i = 0; i < count; ++i)
            length = length << 8 | in[2 + i];
        if (length < 0x80) return false;
        header += count;
    }
    if (in.size() - header < length) return false;
    out.value = in.subspan(header, length);
    in = in.subspan(header + length);
    return true;
}

bool ReadTagged(std::span<const std::uint8_t>& in, std::uint8_t tag, Element& out) {
    return ReadElement(in, out) && out.tag == tag;
}

// An OBJECT IDENTIFIER's contents in dotted form.
std::optional<std::string> DottedOid(std::span<const std::uint8_t> value) {
    if (value.empty() || value.back() & 0x80) return std::nullopt;
    std::string text;
    std::uint64_t arc = 0;
    bool first = true;
    for (const std::uint8_t b : value) {
        if (arc > (std::uint64_t{1} << 56)) return std::nullopt;
        arc = arc << 7 | (b & 0x7F);
        if (b & 0x80) continue;
        if (first) {
            const std::uint64_t top = arc < 80 ? arc / 40 : 2;
            text = std::to_string(top) + "." + std::to_string(arc - 40 * top);
            first = false;
        } else {
            text += "." + std::to_string(arc);
        }
        arc = 0;
    }
    return text;
}

constexpr std::uint8_t OctetStringTag = 0x04;
constexpr std::uint8_t OidTag = 0x06;
constexpr std::uint8_t BitStringTag = 0x03;

// SEC1 ECPrivateKey: SEQUENCE { INTEGER 1, OCTET STRING d, [0] curve OPTIONAL, [1] BIT STRING OPTIONAL }.
bool ReadEcPrivateKey(std::span<const std::uint8_t> der, PrivateKeyParts& parts) {
    Element sequence, version, secret, extra;
    if (!ReadTagged(der, SequenceTag, sequence) || !der.empty()) return false;
    auto in = sequence.value;
    if (!ReadTagged(in, IntegerTag, version) || version.value.size() != 1 || version.value[0] != 1)
        return false;
    if (!ReadTagged(in, OctetStringTag, secret) || secret.value.empty()) return false;
    parts.secret.assign(secret.value.begin(), secret.value.end());
    while (!in.empty()) {
        if (!ReadElement(in, extra)) return false;
        auto inner = extra.value;
        Element item;
        if (extra.tag == 0xA0) {
            if (!ReadTagged(inner, OidTag, item)) return false;
            const auto oid = DottedOid(item.value);
            if (!oid) return false;
            parts.curveOid = *oid;
        } else if (extra.tag == 0xA1) {
            // A BIT STRING with no unused bits; the point follows.
            if (!ReadTagged(inner, BitStringTag, item) || item.value.empty() || item.value[0] != 0)
                return false;
            parts.publicPoint.assign(item.value.begin() + 1, item.value.end());
        } else {
            return false;
        }
    }
    return true;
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

std::optional<PrivateKeyParts> ReadPrivateKeyDer(std::span<const std::uint8_t> der, bool pkcs8) {
    PrivateKeyParts parts;
    if (!pkcs8) {
        if (!ReadEcPrivateKey(der, parts)) return std::nullopt;
        return parts;
    }
    // PrivateKeyInfo: SEQUENCE { INTEGER 0 or 1, SEQUENCE { OID, parameters }, OCTET STRING key, ... }.
    Element sequence, version, algorithm, oid, key;
    if (!ReadTagged(der, SequenceTag, sequence) || !der.empty()) return std::nullopt;
    auto in = sequence.value;
    if (!ReadTagged(in, IntegerTag, version) || version.value.size() != 1 || version.value[0] > 1) {
        return std::nullopt;
    }
    if (!ReadTagged(in, SequenceTag, algorithm)) return std::nullopt;
    auto identifier = algorithm.value;
    if (!ReadTagged(identifier, OidTag, oid)) return std::nullopt;
    const auto algorithmOid = DottedOid(oid.value);
    if (!algorithmOid) return std::nullopt;
    parts.algorithmOid = *algorithmOid;
    if (!ReadTagged(in, OctetStringTag, key)) return std::nullopt;
    if (parts.algorithmOid != EcPublicKeyOid) return parts;
    Element curve;
    if (!ReadTagged(identifier, OidTag, curve) || !identifier.empty()) return std::nullopt;
    const auto curveOid = DottedOid(curve.value);
    if (!curveOid || !ReadEcPrivateKey(key.value, parts)) return std::nullopt;
    // The curve of the algorithm identifier holds; an inner one must not say otherwise.
    if (!parts.curveOid.empty() && parts.curveOid != *curveOid) return std::nullopt;
    parts.curveOid = *curveOid;
    return parts;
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
    const std::string_view body = text.substr(labelEnd + Dashes.size(), endAt - labelEnd - Dashes.size());
    for (const char c : body) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') block.base64 += c;
    }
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
