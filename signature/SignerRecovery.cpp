// Who made a signature: ECDSA public key recovery on P-256 with libgcrypt's numbers and curve arithmetic,
// the same code on every system. Only the hash comes from the system's library. The recovery never signs
// and never decides whether a package is accepted (VerifyBytes does, with the system's library); it only
// tells whether two signatures share their maker.

#include <optional>
#include <vector>

#include "signature/Der.h"
#include "signature/P256Curve.h"
#include "signature/Signature.h"

namespace zv {

std::vector<SignerKey> SignerKeys(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> der) {
    const std::optional<RawSignature> raw = RawFromDer(der);
    if (!raw) return {};
    const P256Curve curve;
    if (!curve.Ok()) return {};
    const gcry_mpi_t n = curve.N();
    const Mpi r = NumberFromBigEndian(std::span(raw->data(), 32));
    const Mpi s = NumberFromBigEndian(std::span(raw->data() + 32, 32));
    if (!r || !s) return {};
    const Mpi zero = SmallNumber(0);
    const auto inRange = [&](gcry_mpi_t k) {
        return gcry_mpi_cmp(k, zero.get()) > 0 && gcry_mpi_cmp(k, n) < 0;
    };
    if (!inRange(r.get()) || !inRange(s.get())) return {};
    const std::optional<std::array<std::uint8_t, 32>> digest = Sha256Digest(bytes);
    if (!digest) return {};
    const Mpi e = NumberFromBigEndian(*digest);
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
