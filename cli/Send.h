#pragma once
// zvtool send: a package uploaded to one port or to several at once.

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "link/FrameLink.h"

namespace zv {

struct SendOptions {
    std::filesystem::path file;
    std::vector<std::string> ports;  // "NAME" or "NAME:SETTINGS"
    std::filesystem::path trust;     // a trusted public key: the package must carry a signature that holds
    bool json = false;
    bool terminal = false;  // progress as a redrawn bar (stderr is a terminal)
    bool trace = false;     // -v: every request and reply in hexadecimal with its time on stderr
    // How long each link waits for a reply's first byte: the Dorvat's 40 ms, longer only for tests that are
    // about what arrives rather than when, on a loaded machine (a hidden option).
    std::chrono::milliseconds firstByteWait = ReplyFirstByteWait;
};

// Empty when every port is named once; else which two names lead to one port ("COM7 and com7 name the
// same port ..."), as this system compares ports (SamePort). Names may carry line settings.
std::string RepeatedPort(const std::vector<std::string>& ports);

// zvtool send: loads the package and uploads it to every port at once, each with its own link and image
// copy. Progress goes to `err`, results to `out`; the exit code is the worst of the ports'.
int SendCommand(const SendOptions& options, std::ostream& out, std::ostream& err);

}  // namespace zv
