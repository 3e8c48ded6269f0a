#pragma once

#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace korvane::test {

struct RunResult {
    int status = -1; // the exit status, or -1 when the program did not exit
    std::string out, err;
};

// Runs program with args, its standard output and error caught in files of dir, the
// environment's variables named in env replaced by the values given there.
inline RunResult RunProgram(const TempDir& dir, std::vector<std::string> args,
                            const std::vector<std::string>& env = {}) {
    std::vector<std::string> variables = env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& given : env) replaced = replaced || given.rfind(name, 0) == 0;
        if (!replaced) variables.push_back(entry);
    }
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    for (std::string& v : variables) envp.push_back(v.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const std::string out = dir.Path(".stdout"), err = dir.Path(".stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << args[0];
        return {};
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const std::vector<std::uint8_t> o = ReadFile(out), e = ReadFile(err);
    RunResult result{
        WIFEXITED(status) ? WEXITSTATUS(status) : -1, {o.begin(), o.end()}, {e.begin(), e.end()}};
    ::unlink(out.c_str());
    ::unlink(err.c_str());
    return result;
}

// Runs one of Tiled's tools on Qt's offscreen platform, its settings kept in dir.
// A failure is reported with what the tool said. Returns the exit status.
inline int RunTiledTool(const TempDir& dir, std::vector<std::string> args) {
    const std::string program = args.front();
    const RunResult r =
        RunProgram(dir, std::move(args),
                   {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + dir.Path(".config"),
                    "XDG_RUNTIME_DIR=" + dir.path().string()});
    EXPECT_EQ(r.status, 0) << program << ":\n" << r.out << r.err;
    return r.status;
}

inline bool Installed(const char* program) {
    return *program != '\0' && ::access(program, X_OK) == 0;
}

} // namespace korvane::test
