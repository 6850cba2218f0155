/*
 * Finds the first PEM block in a text and classifies it by its label. Begin and end lines count
 * only at the start of a line, and only blanks may follow their closing dashes. The body between
 * them is gathered into the base64 text with all whitespace removed. A text without such a block,
 * or whose first END line names another label, gives an empty block.
 */
#include "signature/Pem.h"

#include <algorithm>

namespace zv {
namespace {

// Where `part` begins a line of `text`, at or after `from`.
std::size_t FindAtLineStart(std::string_view text, std::string_view part, std::size_t from) {
    // Matches in mid-line are skipped; only the character before a match is tested for '\n', so
    // CRLF lines work too.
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
        // A BEGIN line whose closing dashes are missing, lie on a later line, or are followed by
        // more than blanks is passed over for the next one; "-----BEGIN PUBLIC KEY-----\r" is
        // taken, with label "PUBLIC KEY".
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
    // Only the first END line is looked at: if it names another label, the whole text fails and no
    // later END line is tried.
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

}  // namespace zv
