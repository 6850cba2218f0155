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

// Where `part` begins a line of `text`, at or after `from`.
std::size_t FindAtLineStart(std::string_view text, std::string_view part, std::size_t from) {
    for (auto at = text.find(part, from); at != std::string_view::npos; at = text.find(part, at + 1)) {
        if (at == 0 || text[at - 1] == '\n') return at;
    }
    return std::string_view::npos;
}

bool OnlyBlanks(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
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

PemBlock FirstPemBlock(std::string_view text) {
    constexpr std::string_view Begin = "-----BEGIN ";
    constexpr std::string_view Dashes = "-----";
    PemBlock block;
    std::size_t bodyStart = std::string_view::npos;
    // The first well-formed "-----BEGIN LABEL-----" line; text before it, other lines and text inside a
    // line do not count.
    for (std::size_t at = FindAtLineStart(text, Begin, 0); at != std::string_view::npos;
         at = FindAtLineStart(text, Begin, at + 1)) {
        const auto labelStart = at + Begin.size();
        const auto labelEnd = text.find(Dashes, labelStart);
        const auto lineEnd = std::min(text.find('\n', labelStart), text.size());
        if (labelEnd == std::string_view::npos || labelEnd > lineEnd ||
            !OnlyBlanks(text.substr(labelEnd + Dashes.size(), lineEnd - labelEnd - Dashes.size()))) {
            continue;
        }
        block.label = std::string(text.substr(labelStart, labelEnd - labelStart));
        bodyStart = lineEnd;
        break;
    }
    if (bodyStart == std::string_view::npos) return {};
    // The block ends at the first "-----END " line, which must name the same label.
    const auto endAt = FindAtLineStart(text, "-----END ", bodyStart);
    if (endAt == std::string_view::npos) return {};
    const std::string end = "-----END " + block.label + "-----";
    const auto endLineEnd = std::min(text.find('\n', endAt), text.size());
    if (text.substr(endAt, end.size()) != end ||
        !OnlyBlanks(text.substr(endAt + end.size(), endLineEnd - std::min(endLineEnd, endAt + end.size())))) {
        return {};
    }
    const std::string_view body = text.substr(bodyStart, endAt - bodyStart);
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

std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text) {
    const auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    std::vector<std::uint8_t> out;
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const int v = value(text[i]);
        if (v < 0) return std::nullopt;
        bits = bits << 6 | static_cast<std::uint32_t>(v);
        if (++count == 4) {
            out.insert(out.end(), {static_cast<std::uint8_t>(bits >> 16),
                                   static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)});
            bits = 0;
            count = 0;
        }
    }
    // The last group: two characters give one byte, three give two; the bits left over must be zero.
    if (count == 2) {
        if (bits & 0x0F) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(bits >> 4));
    } else if (count == 3) {
        if (bits & 0x03) return std::nullopt;
        out.insert(out.end(), {static_cast<std::uint8_t>(bits >> 10), static_cast<std::uint8_t>(bits >> 2)});
    }
    return out;
}

namespace {

// OpenSSL's names of key types and curves, so that every system describes a wrong key alike.
std::string KeyTypeName(const std::string& oid) {
    static const std::pair<std::string_view, std::string_view> Names[] = {
        {"1.2.840.113549.1.1.1", "RSA"}, {"1.2.840.113549.1.1.10", "RSA-PSS"},
        {"1.3.101.112", "ED25519"},      {"1.3.101.113", "ED448"},
        {"1.3.101.110", "X25519"},       {"1.3.101.111", "X448"},
        {"1.2.840.10040.4.1", "DSA"},    {"1.2.840.10046.2.1", "DH"},
    };
    for (const auto& [known, name] : Names) {
        if (oid == known) return std::string(name);
    }
    return oid;
}

std::string CurveName(const std::string& oid) {
    static const std::pair<std::string_view, std::string_view> Names[] = {
        {"1.3.132.0.34", "secp384r1"},         {"1.3.132.0.35", "secp521r1"}, {"1.3.132.0.10", "secp256k1"},
        {"1.2.840.10045.3.1.1", "prime192v1"}, {"1.3.132.0.33", "secp224r1"},
    };
    for (const auto& [known, name] : Names) {
        if (oid == known) return std::string(name);
    }
    return oid;
}

// What is wrong with the algorithm and curve of a key; empty when they are those of P-256.
std::string CurveFault(const std::string& algorithmOid, const std::string& curveOid, bool explicitCurve) {
    if (!algorithmOid.empty() && algorithmOid != EcPublicKeyOid)
        return std::string(NotP256Text) + " (" + KeyTypeName(algorithmOid) + " key)";
    if (explicitCurve) return std::string(ExplicitCurveText);
    if (curveOid.empty()) return std::string(NotP256Text) + " (EC key without a named curve)";
    if (curveOid != P256Oid)
        return std::string(NotP256Text) + " (EC key on curve " + CurveName(curveOid) + ")";
    return {};
}

// Just enough arithmetic modulo the P-256 prime to tell whether a point lies on the curve, so that every
// system refuses the same points (not every CNG checks them on import). Eight 32-bit limbs, least
// significant first; speed does not matter for one check per key.
using Number = std::array<std::uint32_t, 8>;

constexpr Number P256Prime = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000,
                              0x00000000, 0x00000000, 0x00000001, 0xFFFFFFFF};
constexpr Number P256B = {0x27D2604B, 0x3BCE3C3E, 0xCC53B0F6, 0x651D06B0,
                          0x769886BC, 0xB3EBBD55, 0xAA3A93E7, 0x5AC635D8};

Number NumberOf(std::span<const std::uint8_t> bigEndian32) {
    Number n{};
    for (std::size_t i = 0; i < 32; ++i)
        n[(31 - i) / 4] |= static_cast<std::uint32_t>(bigEndian32[i]) << (8 * ((31 - i) % 4));
    return n;
}

bool Below(const Number& a, const Number& b) {
    for (std::size_t i = 8; i-- > 0;) {
        if (a[i] != b[i]) return a[i] < b[i];
    }
    return false;
}

// a - b, wrapping; the borrow out.
std::uint32_t Subtract(Number& a, const Number& b) {
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const std::uint64_t d = std::uint64_t{a[i]} - b[i] - borrow;
        a[i] = static_cast<std::uint32_t>(d);
        borrow = (d >> 32) & 1;
    }
    return static_cast<std::uint32_t>(borrow);
}

// (a + b) mod p for a, b below p.
Number AddModP(const Number& a, const Number& b) {
    Number sum{};
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const std::uint64_t s = std::uint64_t{a[i]} + b[i] + carry;
        sum[i] = static_cast<std::uint32_t>(s);
        carry = s >> 32;
    }
    if (carry != 0 || !Below(sum, P256Prime)) Subtract(sum, P256Prime);
    return sum;
}

Number SubtractModP(Number a, const Number& b) {
    if (Subtract(a, b) != 0) {
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            const std::uint64_t s = std::uint64_t{a[i]} + P256Prime[i] + carry;
            a[i] = static_cast<std::uint32_t>(s);
            carry = s >> 32;
        }
    }
    return a;
}

// (a * b) mod p by doubling and adding, for a, b below p.
Number MultiplyModP(const Number& a, const Number& b) {
    Number product{};
    for (std::size_t bit = 256; bit-- > 0;) {
        product = AddModP(product, product);
        if ((b[bit / 32] >> (bit % 32)) & 1) product = AddModP(product, a);
    }
    return product;
}

// y^2 = x^3 - 3x + b (mod p), with x and y below p.
bool OnP256Curve(std::span<const std::uint8_t> point) {
    const Number x = NumberOf(point.subspan(1, 32));
    const Number y = NumberOf(point.subspan(33, 32));
    if (!Below(x, P256Prime) || !Below(y, P256Prime)) return false;
    const Number threeX = AddModP(x, AddModP(x, x));
    const Number right = AddModP(SubtractModP(MultiplyModP(MultiplyModP(x, x), x), threeX), P256B);
    return MultiplyModP(y, y) == right;
}

// What is wrong with the public point of a P-256 key; empty when it is given in full.
std::string PointFault(std::span<const std::uint8_t> point) {
    if (point.size() == 1 + NumberSize && (point[0] == 0x02 || point[0] == 0x03))
        return std::string(CompressedPointText);
    if (point.size() != 1 + 2 * NumberSize || point[0] != 0x04 || !OnP256Curve(point))
        return std::string(KeyNumbersText);
    return {};
}

}  // namespace

KeyNumbers ReadKeyNumbers(std::string_view pem, bool wantPrivate) {
    KeyNumbers numbers;
    const PemBlock block = FirstPemBlock(pem);
    numbers.fault = PemKindFault(block, wantPrivate);
    if (!numbers.Ok()) return numbers;
    const auto der = DecodeBase64(block.base64);
    if (!der) {
        numbers.fault = std::string(NotPemKeyText) + ": its base64 text is damaged";
        return numbers;
    }
    std::vector<std::uint8_t> point, secret;
    if (wantPrivate) {
        auto parts = ReadPrivateKeyDer(*der, block.kind == PemKind::PrivateKey);
        if (!parts) {
            numbers.fault = std::string(NotPemKeyText) + ": the private key cannot be decoded";
            return numbers;
        }
        numbers.fault = CurveFault(parts->algorithmOid, parts->curveOid, parts->explicitCurve);
        if (numbers.Ok()) {
            numbers.fault =
                parts->publicPoint.empty() ? std::string(MissingPointText) : PointFault(parts->publicPoint);
        }
        point = std::move(parts->publicPoint);
        secret = std::move(parts->secret);
    } else {
        auto parts = ReadPublicKeyDer(*der);
        if (!parts) {
            numbers.fault = std::string(NotPemKeyText) + ": the public key cannot be decoded";
            return numbers;
        }
        numbers.fault = CurveFault(parts->algorithmOid, parts->curveOid, parts->explicitCurve);
        if (numbers.Ok()) numbers.fault = PointFault(parts->point);
        point = std::move(parts->point);
    }
    if (!numbers.Ok()) return numbers;
    // d as stored may keep or drop its leading zero bytes; it has at most 32 significant ones.
    const auto significant =
        std::find_if(secret.begin(), secret.end(), [](std::uint8_t b) { return b != 0; });
    if (wantPrivate &&
        (significant == secret.end() || static_cast<std::size_t>(secret.end() - significant) > NumberSize)) {
        numbers.fault = std::string(KeyNumbersText);
        return numbers;
    }
    std::copy(point.begin(), point.end(), numbers.point.begin());
    std::copy(significant, secret.end(), numbers.secret.end() - (secret.end() - significant));
    std::fill(secret.begin(), secret.end(), 0);
    return numbers;
}

}  // namespace zv
