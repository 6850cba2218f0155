#pragma once
// What makes a PEM text a usable P-256 key, judged alike on every system before the system's library sees
// it: the kind of the PEM block, the algorithm and the curve, the form of the public point and its place
// on the curve (by libgcrypt), and the range of the private number. The library gets the numbers, never
// the text, and every system refuses a key with the same words.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "signature/Pem.h"

namespace zv {

// The numbers of a P-256 key read from PEM text.
struct KeyNumbers {
    std::array<std::uint8_t, 65> point{};   // 04||X||Y
    std::array<std::uint8_t, 32> secret{};  // d, big-endian (private keys only)
    std::string fault;                      // why the text is no usable key; empty when it is one
    bool Ok() const { return fault.empty(); }
};
KeyNumbers ReadKeyNumbers(std::string_view pem, bool wantPrivate);

// Texts for the faults both systems report alike.
inline constexpr std::string_view NotPemKeyText = "not a PEM key file";
inline constexpr std::string_view NotP256Text = "not an ECDSA P-256 key";
inline constexpr std::string_view PublicForPrivateText =
    "a public key where a private key is expected (sign with NAME.key)";
inline constexpr std::string_view PrivateForPublicText =
    "a private key where a public key is expected (give NAME.pub; the private key stays with the maker)";
inline constexpr std::string_view EncryptedKeyText =
    "the private key is protected by a passphrase, which is not supported";

// A key in one of these forms is rewritten for both systems by
// `openssl ec -in OLD.key -param_enc named_curve -conv_form uncompressed -out NEW.key` (with -pubin and
// -pubout for a public key).
inline constexpr std::string_view ExplicitCurveText =
    "not an ECDSA P-256 key (the curve is given by explicit parameters, not by its name; openssl ec "
    "-param_enc named_curve rewrites it)";
inline constexpr std::string_view CompressedPointText =
    "the key's public point is compressed, which is not supported (openssl ec -conv_form uncompressed "
    "rewrites it)";
inline constexpr std::string_view MissingPointText =
    "the private key lacks its public point, which is needed (openssl ec -in KEY -out NEW.key rewrites it "
    "with the point)";
inline constexpr std::string_view KeyNumbersText =
    "not a valid P-256 key (its numbers are out of range or do not belong together)";

// The common answer of both systems for a PEM text of the wrong kind; empty when the kind fits.
std::string PemKindFault(const PemBlock& block, bool wantPrivate);

}  // namespace zv
