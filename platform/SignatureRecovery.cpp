// Who made a signature: ECDSA public key recovery on P-256, shared by every system. Only the hash comes
// from the system's library. The arithmetic here never signs and never decides whether a package is
// accepted (VerifyBytes does, with the library); it only tells whether two signatures share their maker,
// so it favours plainness over speed and makes no claim to run in constant time.

#include <array>
#include <cstdint>

#include "platform/Signature.h"

namespace zv {
namespace {

constexpr int Limbs = 8;
using Number = std::array<std::uint32_t, Limbs>;  // 256 bits, least significant limb first

Number FromBigEndian(const std::uint8_t* bytes) {
    Number n{};
    for (int i = 0; i < Limbs; ++i) {
        const std::uint8_t* b = bytes + 4 * (Limbs - 1 - i);
        n[i] = std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
    }
    return n;
}

void ToBigEndian(const Number& n, std::uint8_t* bytes) {
    for (int i = 0; i < Limbs; ++i) {
        std::uint8_t* b = bytes + 4 * (Limbs - 1 - i);
        b[0] = static_cast<std::uint8_t>(n[i] >> 24);
        b[1] = static_cast<std::uint8_t>(n[i] >> 16);
        b[2] = static_cast<std::uint8_t>(n[i] >> 8);
        b[3] = static_cast<std::uint8_t>(n[i]);
    }
}

constexpr Number Hex(const char (&text)[65]) {
    Number n{};
    for (int i = 0; i < 64; ++i) {
        const char c = text[i];
        const std::uint32_t digit = c <= '9' ? c - '0' : c - 'A' + 10;
        const int bit = 4 * (63 - i);
        n[bit / 32] |= digit << (bit % 32);
    }
    return n;
}

// The curve y^2 = x^3 - 3x + b over the prime p, with the base point G of prime order n.
constexpr Number P = Hex("FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF");
constexpr Number N = Hex("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
constexpr Number B = Hex("5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B");
constexpr Number Gx = Hex("6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296");
constexpr Number Gy = Hex("4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5");

bool IsZero(const Number& a) {
    for (std::uint32_t limb : a) {
        if (limb != 0) return false;
    }
    return true;
}

bool Less(const Number& a, const Number& b) {
    for (int i = Limbs - 1; i >= 0; --i) {
        if (a[i] != b[i]) return a[i] < b[i];
    }
    return false;
}

// a + b; the carry out of the top limb.
std::uint32_t AddTo(Number& a, const Number& b) {
    std::uint64_t carry = 0;
    for (int i = 0; i < Limbs; ++i) {
        carry += std::uint64_t{a[i]} + b[i];
        a[i] = static_cast<std::uint32_t>(carry);
        carry >>= 32;
    }
    return static_cast<std::uint32_t>(carry);
}

// a - b; the borrow out of the top limb.
std::uint32_t SubtractFrom(Number& a, const Number& b) {
    std::int64_t borrow = 0;
    for (int i = 0; i < Limbs; ++i) {
        const std::int64_t d = std::int64_t{a[i]} - b[i] + borrow;
        a[i] = static_cast<std::uint32_t>(d);
        borrow = d < 0 ? -1 : 0;
    }
    return borrow != 0 ? 1u : 0u;
}

// Arithmetic modulo an odd m above 2^255, in Montgomery form (a stands for a * 2^256 mod m).
class Modulus {
public:
    explicit Modulus(const Number& m) : m_(m) {
        std::uint32_t inverse = 1;  // of m[0] modulo 2^32, by Newton's steps
        for (int i = 0; i < 5; ++i)
            inverse *= 2 - m[0] * inverse;
        negInverse_ = 0u - inverse;
        Number r{};  // 2^256 mod m = 2^256 - m, as m > 2^255
        SubtractFrom(r, m);
        one_ = r;
        for (int i = 0; i < 256; ++i)
            r = Add(r, r);
        rSquared_ = r;
    }
    const Number& M() const { return m_; }
    const Number& One() const { return one_; }

    Number Add(Number a, const Number& b) const {
        if (AddTo(a, b) != 0 || !Less(a, m_)) SubtractFrom(a, m_);
        return a;
    }
    Number Subtract(Number a, const Number& b) const {
        if (SubtractFrom(a, b) != 0) AddTo(a, m_);
        return a;
    }
    Number Multiply(const Number& a, const Number& b) const {
        std::array<std::uint32_t, Limbs + 2> t{};
        for (int i = 0; i < Limbs; ++i) {
            std::uint64_t c = 0;
            for (int j = 0; j < Limbs; ++j) {
                c = std::uint64_t{t[j]} + std::uint64_t{a[j]} * b[i] + (c >> 32);
                t[j] = static_cast<std::uint32_t>(c);
            }
            c = std::uint64_t{t[Limbs]} + (c >> 32);
            t[Limbs] = static_cast<std::uint32_t>(c);
            t[Limbs + 1] = static_cast<std::uint32_t>(c >> 32);
            const std::uint32_t q = t[0] * negInverse_;
            c = std::uint64_t{t[0]} + std::uint64_t{q} * m_[0];
            for (int j = 1; j < Limbs; ++j) {
                c = std::uint64_t{t[j]} + std::uint64_t{q} * m_[j] + (c >> 32);
                t[j - 1] = static_cast<std::uint32_t>(c);
            }
            c = std::uint64_t{t[Limbs]} + (c >> 32);
            t[Limbs - 1] = static_cast<std::uint32_t>(c);
            t[Limbs] = t[Limbs + 1] + static_cast<std::uint32_t>(c >> 32);
        }
        Number result{};
        for (int i = 0; i < Limbs; ++i)
            result[i] = t[i];
        if (t[Limbs] != 0 || !Less(result, m_)) SubtractFrom(result, m_);
        return result;
    }
    Number Enter(const Number& a) const { return Multiply(a, rSquared_); }
    Number Leave(const Number& a) const {
        Number plainOne{};
        plainOne[0] = 1;
        return Multiply(a, plainOne);
    }
    Number Power(const Number& a, const Number& e) const {
        Number result = one_;
        for (int bit = 255; bit >= 0; --bit) {
            result = Multiply(result, result);
            if ((e[bit / 32] >> (bit % 32)) & 1) result = Multiply(result, a);
        }
        return result;
    }
    // By Fermat: a^(m-2), m prime.
    Number Inverse(const Number& a) const {
        Number e = m_;
        Number two{};
        two[0] = 2;
        SubtractFrom(e, two);
        return Power(a, e);
    }

private:
    Number m_;
    std::uint32_t negInverse_;
    Number one_;
    Number rSquared_;
};

// A point in Jacobian coordinates over p, in Montgomery form; Z = 0 is the point at infinity.
struct Point {
    Number x, y, z;
};

class Curve {
public:
    Curve() : f_(P) {}
    const Modulus& Field() const { return f_; }

    Point Double(const Point& p) const {
        if (IsZero(p.z)) return p;
        const Number delta = f_.Multiply(p.z, p.z);
        const Number gamma = f_.Multiply(p.y, p.y);
        const Number beta = f_.Multiply(p.x, gamma);
        const Number t = f_.Multiply(f_.Subtract(p.x, delta), f_.Add(p.x, delta));
        const Number alpha = f_.Add(f_.Add(t, t), t);
        const Number beta4 = Times(beta, 4);
        const Number x3 = f_.Subtract(f_.Multiply(alpha, alpha), Times(beta4, 2));
        const Number yz = f_.Add(p.y, p.z);
        const Number z3 = f_.Subtract(f_.Subtract(f_.Multiply(yz, yz), gamma), delta);
        const Number y3 =
            f_.Subtract(f_.Multiply(alpha, f_.Subtract(beta4, x3)), Times(f_.Multiply(gamma, gamma), 8));
        return {x3, y3, z3};
    }

    Point Add(const Point& p, const Point& q) const {
        if (IsZero(p.z)) return q;
        if (IsZero(q.z)) return p;
        const Number z1z1 = f_.Multiply(p.z, p.z);
        const Number z2z2 = f_.Multiply(q.z, q.z);
        const Number u1 = f_.Multiply(p.x, z2z2);
        const Number u2 = f_.Multiply(q.x, z1z1);
        const Number s1 = f_.Multiply(f_.Multiply(p.y, q.z), z2z2);
        const Number s2 = f_.Multiply(f_.Multiply(q.y, p.z), z1z1);
        const Number h = f_.Subtract(u2, u1);
        const Number r = f_.Subtract(s2, s1);
        if (IsZero(h)) return IsZero(r) ? Double(p) : Point{};
        const Number hh = f_.Multiply(h, h);
        const Number hhh = f_.Multiply(h, hh);
        const Number v = f_.Multiply(u1, hh);
        const Number x3 = f_.Subtract(f_.Subtract(f_.Multiply(r, r), hhh), f_.Add(v, v));
        const Number y3 = f_.Subtract(f_.Multiply(r, f_.Subtract(v, x3)), f_.Multiply(s1, hhh));
        const Number z3 = f_.Multiply(f_.Multiply(p.z, q.z), h);
        return {x3, y3, z3};
    }

    Point Multiply(const Point& p, const Number& k) const {
        Point result{};
        for (int bit = 255; bit >= 0; --bit) {
            result = Double(result);
            if ((k[bit / 32] >> (bit % 32)) & 1) result = Add(result, p);
        }
        return result;
    }

    // 04||X||Y of a finite point.
    SignerKey Encode(const Point& p) const {
        const Number zInverse = f_.Inverse(p.z);
        const Number z2 = f_.Multiply(zInverse, zInverse);
        SignerKey key{};
        key[0] = 0x04;
        ToBigEndian(f_.Leave(f_.Multiply(p.x, z2)), key.data() + 1);
        ToBigEndian(f_.Leave(f_.Multiply(p.y, f_.Multiply(z2, zInverse))), key.data() + 33);
        return key;
    }

    // The point with this x (plain, below p) and y of the given parity, when there is one.
    std::optional<Point> Lift(const Number& x, bool odd) const {
        const Number mx = f_.Enter(x);
        const Number x3 = f_.Multiply(f_.Multiply(mx, mx), mx);
        const Number rhs = f_.Add(f_.Subtract(x3, f_.Add(f_.Add(mx, mx), mx)), f_.Enter(B));
        // p = 3 mod 4: a square root is rhs^((p+1)/4).
        Number e = P;
        Number one{};
        one[0] = 1;
        AddTo(e, one);  // p + 1 < 2^256: no carry
        for (int i = 0; i < Limbs; ++i)
            e[i] = e[i] >> 2 | (i + 1 < Limbs ? e[i + 1] << 30 : 0u);
        Number y = f_.Power(rhs, e);
        if (f_.Multiply(y, y) != rhs) return std::nullopt;
        if (((f_.Leave(y)[0] & 1) != 0) != odd) y = f_.Subtract(Number{}, y);
        return Point{mx, y, f_.One()};
    }

private:
    Number Times(const Number& a, int k) const {
        Number sum = a;
        for (int i = 1; i < k; ++i)
            sum = f_.Add(sum, a);
        return sum;
    }
    Modulus f_;
};

}  // namespace

std::vector<SignerKey> SignerKeys(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> der) {
    const std::optional<RawSignature> raw = RawFromDer(der);
    if (!raw) return {};
    const Number r = FromBigEndian(raw->data());
    const Number s = FromBigEndian(raw->data() + 32);
    if (IsZero(r) || IsZero(s) || !Less(r, N) || !Less(s, N)) return {};
    const std::optional<std::array<std::uint8_t, 32>> digest = Sha256Digest(bytes);
    if (!digest) return {};
    Number e = FromBigEndian(digest->data());
    if (!Less(e, N)) SubtractFrom(e, N);

    // Q = r^-1 (s R - e G) for each point R whose x is r (or r + n, below p).
    const Modulus order(N);
    const Number rInverse = order.Inverse(order.Enter(r));
    const Number u1 = order.Leave(order.Multiply(order.Subtract(Number{}, order.Enter(e)), rInverse));
    const Number u2 = order.Leave(order.Multiply(order.Enter(s), rInverse));
    const Curve curve;
    const Modulus& field = curve.Field();
    const Point g{field.Enter(Gx), field.Enter(Gy), field.One()};
    const Point eg = curve.Multiply(g, u1);
    std::vector<Number> xs{r};
    Number shifted = r;
    if (AddTo(shifted, N) == 0 && Less(shifted, P)) xs.push_back(shifted);
    std::vector<SignerKey> keys;
    for (const Number& x : xs) {
        for (const bool odd : {false, true}) {
            const std::optional<Point> point = curve.Lift(x, odd);
            if (!point) continue;
            const Point q = curve.Add(eg, curve.Multiply(*point, u2));
            if (!IsZero(q.z)) keys.push_back(curve.Encode(q));
        }
    }
    return keys;
}

}  // namespace zv
