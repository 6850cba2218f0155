#pragma once
// zvtool diff A B: two packages compared by what they would put into the Dorvat.

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>

namespace zv {

struct DiffOptions {
    std::string a, b;
    std::string trust;  // a public key the signatures are also checked against
    bool json = false;
};

// The subcommand with its options and footer, filling `options`.
CLI::App* AddDiffCommand(CLI::App& app, DiffOptions& options);

// ExitOk when both packages put the same bytes into the Dorvat, ExitFailed when they differ,
// ExitRejected when one cannot be read or loaded, ExitUsage for an empty file name.
int DiffCommand(const DiffOptions& options, std::ostream& out, std::ostream& err);

}  // namespace zv
