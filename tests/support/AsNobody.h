#pragma once
// Root opens and creates anything: where a test about a refusal runs as root, the attempt is made by a
// child process that gave root's rights away first (to the user nobody), and the test reads back what the
// child reported.

#include <gtest/gtest.h>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace zv::test {

// What `attempt` reports, made in a child process, as nobody where the test runs as root; nothing where
// root's rights cannot be given up here.
inline std::optional<std::string> ReportAsNobody(const std::function<std::string()>& attempt) {
    constexpr int CannotGiveUpRoot = 77;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        ADD_FAILURE() << "no pipe to the child";
        return std::string();
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(CannotGiveUpRoot);
        const std::string report = attempt();
        const bool written = ::write(pipeFds[1], report.data(), report.size()) == ssize_t(report.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; child > 0 && (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, std::size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "no child to make the attempt";
        return report;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == CannotGiveUpRoot) return std::nullopt;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's report did not arrive";
    return report;
}

}  // namespace zv::test
