#include "signature/P256Curve.h"

#include <algorithm>
#include <array>

namespace zv {
namespace {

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

// The number as 32 big-endian bytes, zeros in front; false when it does not fit.
bool ToBigEndian(gcry_mpi_t n, std::uint8_t* bytes) {
    std::array<std::uint8_t, 32> minimal{};
    std::size_t written = 0;
    if (gcry_mpi_print(GCRYMPI_FMT_USG, minimal.data(), minimal.size(), &written, n) != 0) return false;
    std::fill(bytes, bytes + 32, std::uint8_t{0});
    std::copy(minimal.begin(), minimal.begin() + static_cast<std::ptrdiff_t>(written), bytes + 32 - written);
    return true;
}

}  // namespace

Mpi NewNumber() {
    return Mpi(gcry_mpi_new(0));
}

Mpi SmallNumber(unsigned long value) {
    return Mpi(gcry_mpi_set_ui(nullptr, value));
}

Mpi NumberFromBigEndian(std::span<const std::uint8_t> bytes) {
    gcry_mpi_t n = nullptr;
    if (gcry_mpi_scan(&n, GCRYMPI_FMT_USG, bytes.data(), bytes.size(), nullptr) != 0) return nullptr;
    return Mpi(n);
}

P256Curve::P256Curve() {
    if (!LibraryReady()) return;
    gcry_ctx_t context = nullptr;
    if (gcry_mpi_ec_new(&context, nullptr, "NIST P-256") != 0) return;
    context_.reset(context);
    p_.reset(gcry_mpi_ec_get_mpi("p", context, 1));
    a_.reset(gcry_mpi_ec_get_mpi("a", context, 1));
    b_.reset(gcry_mpi_ec_get_mpi("b", context, 1));
    n_.reset(gcry_mpi_ec_get_mpi("n", context, 1));
    g_.reset(gcry_mpi_ec_get_point("g", context, 1));
}

bool P256Curve::Holds(std::span<const std::uint8_t> x, std::span<const std::uint8_t> y) const {
    const Mpi px = NumberFromBigEndian(x), py = NumberFromBigEndian(y);
    if (!px || !py || gcry_mpi_cmp(px.get(), P()) >= 0 || gcry_mpi_cmp(py.get(), P()) >= 0) return false;
    const EcPoint point(gcry_mpi_point_set(nullptr, px.get(), py.get(), SmallNumber(1).get()));
    return gcry_mpi_ec_curve_point(point.get(), Context()) != 0;
}

EcPoint P256Curve::Multiply(gcry_mpi_t k, gcry_mpi_point_t point) const {
    EcPoint product(gcry_mpi_point_new(0));
    gcry_mpi_ec_mul(product.get(), k, point, Context());
    return product;
}

EcPoint P256Curve::Add(gcry_mpi_point_t u, gcry_mpi_point_t v) const {
    EcPoint sum(gcry_mpi_point_new(0));
    gcry_mpi_ec_add(sum.get(), u, v, Context());
    return sum;
}

// P-256's p is 3 modulo 4, so a square root of c, where there is one, is c^((p+1)/4).
EcPoint P256Curve::Lift(gcry_mpi_t x, bool odd) const {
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
    EcPoint point(gcry_mpi_point_set(nullptr, x, y.get(), SmallNumber(1).get()));
    // Without a square root the point lies off the curve.
    if (gcry_mpi_ec_curve_point(point.get(), Context()) == 0) return nullptr;
    return point;
}

std::optional<SignerKey> P256Curve::Encode(gcry_mpi_point_t point) const {
    Mpi x = NewNumber(), y = NewNumber();
    if (gcry_mpi_ec_get_affine(x.get(), y.get(), point, Context()) != 0) return std::nullopt;
    SignerKey key{};
    key[0] = 0x04;
    if (!ToBigEndian(x.get(), key.data() + 1) || !ToBigEndian(y.get(), key.data() + 33)) return std::nullopt;
    return key;
}

}  // namespace zv
