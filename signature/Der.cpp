#include "signature/Der.h"

#include <algorithm>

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
    // Zero is no ECDSA number: r and s lie between 1 and n - 1.
    if (value.size() == 1 && value[0] == 0) return false;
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

// The curve of an EC key's parameters: its name (an OBJECT IDENTIFIER) or its explicit parameters (a
// SEQUENCE). Other forms are not read.
bool ReadCurve(const Element& parameters, std::string& curveOid, bool& explicitCurve) {
    if (parameters.tag == SequenceTag) {
        explicitCurve = true;
        return true;
    }
    if (parameters.tag != OidTag) return false;
    const auto oid = DottedOid(parameters.value);
    if (!oid) return false;
    curveOid = *oid;
    return true;
}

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
            if (!ReadElement(inner, item) || !inner.empty()) return false;
            if (!ReadCurve(item, parts.curveOid, parts.explicitCurve)) return false;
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
    std::string curveOid;
    bool explicitCurve = false;
    if (!ReadElement(identifier, curve) || !identifier.empty() ||
        !ReadCurve(curve, curveOid, explicitCurve) || !ReadEcPrivateKey(key.value, parts)) {
        return std::nullopt;
    }
    // The curve of the algorithm identifier holds; an inner one must not say otherwise.
    if (!parts.explicitCurve && !parts.curveOid.empty() && parts.curveOid != curveOid) return std::nullopt;
    parts.curveOid = curveOid;
    parts.explicitCurve = parts.explicitCurve || explicitCurve;
    return parts;
}

std::optional<PublicKeyParts> ReadPublicKeyDer(std::span<const std::uint8_t> der) {
    // SubjectPublicKeyInfo: SEQUENCE { SEQUENCE { OID, parameters OPTIONAL }, BIT STRING key }.
    Element sequence, algorithm, oid, key;
    if (!ReadTagged(der, SequenceTag, sequence) || !der.empty()) return std::nullopt;
    auto in = sequence.value;
    if (!ReadTagged(in, SequenceTag, algorithm) || !ReadTagged(in, BitStringTag, key) || !in.empty())
        return std::nullopt;
    auto identifier = algorithm.value;
    if (!ReadTagged(identifier, OidTag, oid)) return std::nullopt;
    PublicKeyParts parts;
    const auto algorithmOid = DottedOid(oid.value);
    if (!algorithmOid) return std::nullopt;
    parts.algorithmOid = *algorithmOid;
    if (key.value.empty() || key.value[0] != 0) return std::nullopt;  // no unused bits in a key
    parts.point.assign(key.value.begin() + 1, key.value.end());
    if (parts.algorithmOid != EcPublicKeyOid) return parts;
    Element curve;
    if (!ReadElement(identifier, curve) || !identifier.empty() ||
        !ReadCurve(curve, parts.curveOid, parts.explicitCurve)) {
        return std::nullopt;
    }
    return parts;
}

}  // namespace zv
