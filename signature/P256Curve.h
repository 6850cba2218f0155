#pragma once
// The P-256 curve in libgcrypt's numbers and point arithmetic, for what every system does alike: whether a
// key's point lies on the curve (KeyRules.cpp) and who made a signature (SignerRecovery.cpp). Its numbers
// are all public, so none needs libgcrypt's secure memory. For the signature library's own files only.

#include <gcrypt.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>

#include "signature/Signature.h"

namespace zv {

template <auto Release>
struct GcryptReleaser {
    template <typename T>
    void operator()(T* object) const {
        Release(object);
    }
};
using Mpi = std::unique_ptr<std::remove_pointer_t<gcry_mpi_t>, GcryptReleaser<gcry_mpi_release>>;
using EcPoint =
    std::unique_ptr<std::remove_pointer_t<gcry_mpi_point_t>, GcryptReleaser<gcry_mpi_point_release>>;
using EcContext = std::unique_ptr<std::remove_pointer_t<gcry_ctx_t>, GcryptReleaser<gcry_ctx_release>>;

Mpi NewNumber();
Mpi SmallNumber(unsigned long value);
// The unsigned big-endian number of the bytes; nothing when libgcrypt cannot read it.
Mpi NumberFromBigEndian(std::span<const std::uint8_t> bytes);

class P256Curve {
public:
    // Not Ok() when libgcrypt cannot be initialised or does not know the curve.
    P256Curve();
    bool Ok() const { return context_ && p_ && a_ && b_ && n_ && g_; }
    gcry_ctx_t Context() const { return context_.get(); }
    gcry_mpi_t P() const { return p_.get(); }
    gcry_mpi_t N() const { return n_.get(); }
    gcry_mpi_point_t G() const { return g_.get(); }

    // Whether the point (x, y), each 32 big-endian bytes, lies on the curve; a coordinate of p or more
    // never does, though it would once reduced.
    bool Holds(std::span<const std::uint8_t> x, std::span<const std::uint8_t> y) const;
    EcPoint Multiply(gcry_mpi_t k, gcry_mpi_point_t point) const;
    EcPoint Add(gcry_mpi_point_t u, gcry_mpi_point_t v) const;
    // The point with this x (below p) and a y of the given parity, when the curve has one.
    EcPoint Lift(gcry_mpi_t x, bool odd) const;
    // 04||X||Y of a point; nothing for the point at infinity.
    std::optional<SignerKey> Encode(gcry_mpi_point_t point) const;

private:
    EcContext context_;
    Mpi p_, a_, b_, n_;
    EcPoint g_;
};

}  // namespace zv
