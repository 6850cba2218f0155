// Who made a signature: ECDSA public key recovery on P-256 with libgcrypt's numbers and curve arithmetic,
// the same code on every system. Only the hash comes from the system's library. The recovery never signs
// and never decides whether a package is accepted (VerifyBytes does, with the system's library); it only
// tells whether two signatures share their maker, so its numbers are all public and none needs libgcrypt's
// secure memory.

#include <gcrypt.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "platform/Signature.h"

namespace zv {
namespace {

template <auto Release>
struct Releaser {
    template <typename T>
    void operator()(T* object) const {
        Release(object);
    }
};
using Mpi = std::unique_ptr<std::remove_pointer_t<gcry_mpi_t>, Releaser<gcry_mpi_release>>;
using EcPoint = std::unique_ptr<std::remove_pointer_t<gcry_mpi_point_t>, Releaser<gcry_mpi_point_release>>;
using EcContext = std::unique_ptr<std::remove_pointer_t<gcry_ctx_t>, Releaser<gcry_ctx_release>>;

// libgcrypt must be initialised once per process before any other call. Nothing here keeps secrets, so
// secure memory stays off (it would otherwise warn on a system that cannot lock memory). A process in
// which someone else has initialised the library already keeps that initialisation. The first caller
// initialises it; a caller on another thread meanwhile waits for the result.
bool LibraryReady() {
    static const bool ready = [] {
        if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P) != 0) return true;
        if (gcry_check_version(GCRYPT_VERSION) == nullptr) return false;
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    return ready;
}

Mpi NewNumber() {
    return Mpi(gcry_mpi_new(0));
}

Mpi FromBigEndian(const std::uint8_t* bytes, std::size_t size) {
    gcry_mpi_t n = nullptr;
    if (gcry_mpi_scan(&n, GCRYMPI_FMT_USG, bytes, size, nullptr) != 0) return nullptr;
    return Mpi(n);
}

Mpi Small(unsigned long value) {
    return Mpi(gcry_mpi_set_ui(nullptr, value));
}

// The number as 32 big-endian bytes, zeros in front; false when it does not fit.
bool ToBigEndian(gcry_mpi_t n, std::uint8_t* bytes) {
    std::array<std::uint8_t, 32> minimal{};
    std::size_t written = 0;
    if (gcry_mpi_print(GCRYMPI_FMT_USG, minimal.data(), minimal.size(), &written, n) != 0) return false;
    std::fill(bytes, bytes + 32, std::uint8_t{0});
    std::copy(minimal.begin(), minimal.begin() + static_cast<std::ptrdiff_t>(written), bytes + 32 - written);
    return true;
}

class Curve {
public:
    Curve() {
        gcry_ctx_t context = nullptr;
        if (gcry_mpi_ec_new(&context, nullptr, "NIST P-256") != 0) return;
        context_.reset(context);
        p_.reset(gcry_mpi_ec_get_mpi("p", context, 1));
        a_.reset(gcry_mpi_ec_get_mpi("a", context, 1));
        b_.reset(gcry_mpi_ec_get_mpi("b", context, 1));
        n_.reset(gcry_mpi_ec_get_mpi("n", context, 1));
        g_.reset(gcry_mpi_ec_get_point("g", context, 1));
    }
    bool Ok() const { return context_ && p_ && a_ && b_ && n_ && g_; }
    gcry_ctx_t Context() const { return context_.get(); }
    gcry_mpi_t P() const { return p_.get(); }
    gcry_mpi_t N() const { return n_.get(); }
    gcry_mpi_point_t G() const { return g_.get(); }

    EcPoint Multiply(gcry_mpi_t k, gcry_mpi_point_t point) const {
        EcPoint product(gcry_mpi_point_new(0));
        gcry_mpi_ec_mul(product.get(), k, point, Context());
        return product;
    }
    EcPoint Add(gcry_mpi_point_t u, gcry_mpi_point_t v) const {
        EcPoint sum(gcry_mpi_point_new(0));
        gcry_mpi_ec_add(sum.get(), u, v, Context());
        return sum;
    }

    // The point with this x (below p) and a y of the given parity, when the curve has one. P-256's p is
    // 3 modulo 4, so a square root of c, where there is one, is c^((p+1)/4).
    EcPoint Lift(gcry_mpi_t x, bool odd) const {
        Mpi c = NewNumber();
        gcry_mpi_mulm(c.get(), x, x, P());
        gcry_mpi_addm(c.get(), c.get(), a_.get(), P());
        gcry_mpi_mulm(c.get(), c.get(), x, P());
        gcry_mpi_addm(c.get(), c.get(), b_.get(), P());  // x^3 + ax + b
        Mpi e = NewNumber();
        gcry_mpi_add_ui(e.get(), P(), 1);
        gcry_mpi_rshift(e.get(), e.get(), 2);
        Mpi y = NewNumber();
        gcry_mpi_powm(y.get(), c.get(), e.get(), P());
        if ((gcry_mpi_test_bit(y.get(), 0) != 0) != odd) gcry_mpi_sub(y.get(), P(), y.get());
        EcPoint point(gcry_mpi_point_set(nullptr, x, y.get(), Small(1).get()));
        // Without a square root the point lies off the curve.
        if (gcry_mpi_ec_curve_point(point.get(), Context()) == 0) return nullptr;
        return point;
    }

    // 04||X||Y of a point; nothing for the point at infinity.
    std::optional<SignerKey> Encode(gcry_mpi_point_t point) const {
        Mpi x = NewNumber(), y = NewNumber();
        if (gcry_mpi_ec_get_affine(x.get(), y.get(), point, Context()) != 0) return std::nullopt;
        SignerKey key{};
        key[0] = 0x04;
        if (!ToBigEndian(x.get(), key.data() + 1) || !ToBigEndian(y.get(), key.data() + 33))
            return std::nullopt;
        return key;
    }

private:
    EcContext context_;
    Mpi p_, a_, b_, n_;
    EcPoint g_;
};

}  // namespace

std::vector<SignerKey> SignerKeys(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> der) {
    const std::optional<RawSignature> raw = RawFromDer(der);
    if (!raw || !LibraryReady()) return {};
    const Curve curve;
    if (!curve.Ok()) return {};
    const gcry_mpi_t n = curve.N();
    const Mpi r = FromBigEndian(raw->data(), 32);
    const Mpi s = FromBigEndian(raw->data() + 32, 32);
    if (!r || !s) return {};
    const Mpi zero = Small(0);
    const auto inRange = [&](gcry_mpi_t k) {
        return gcry_mpi_cmp(k, zero.get()) > 0 && gcry_mpi_cmp(k, n) < 0;
    };
    if (!inRange(r.get()) || !inRange(s.get())) return {};
    const std::optional<std::array<std::uint8_t, 32>> digest = Sha256Digest(bytes);
    if (!digest) return {};
    const Mpi e = FromBigEndian(digest->data(), digest->size());
    if (!e) return {};
    gcry_mpi_mod(e.get(), e.get(), n);

    // Q = r^-1 (s R - e G) = u1 G + u2 R for each point R whose x is r (or r + n, while below p).
    const Mpi rInverse = NewNumber(), u1 = NewNumber(), u2 = NewNumber();
    if (gcry_mpi_invm(rInverse.get(), r.get(), n) == 0) return {};
    gcry_mpi_subm(u1.get(), zero.get(), e.get(), n);
    gcry_mpi_mulm(u1.get(), u1.get(), rInverse.get(), n);
    gcry_mpi_mulm(u2.get(), s.get(), rInverse.get(), n);
    const EcPoint eg = curve.Multiply(u1.get(), curve.G());
    const Mpi shifted = NewNumber();
    gcry_mpi_add(shifted.get(), r.get(), n);
    std::vector<gcry_mpi_t> xs{r.get()};
    if (gcry_mpi_cmp(shifted.get(), curve.P()) < 0) xs.push_back(shifted.get());
    std::vector<SignerKey> keys;
    for (const gcry_mpi_t x : xs) {
        for (const bool odd : {false, true}) {
            const EcPoint point = curve.Lift(x, odd);
            if (!point) continue;
            const EcPoint q = curve.Add(eg.get(), curve.Multiply(u2.get(), point.get()).get());
            if (const std::optional<SignerKey> key = curve.Encode(q.get())) keys.push_back(*key);
        }
    }
    return keys;
}

}  // namespace zv
