#pragma once
// Test helper shared by the suites that run ORBAL's programs as a user
// would: a child process with its own standard streams and environment,
// waited for, its outputs read back from files.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace orbal::testing {

struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
};

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline int StatusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orbal-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Whether a program copied by CopyProgramInto finds the build's drive A:.
enum class DriveA { FromTheBuild, None };

// A copy of `program` in `folder`, which becomes its program folder (its
// orbal.par, its tmp/), with the library `library` linked beside it and,
// unless told otherwise, the drive A: of the library's folder, as a site
// installs them. Returns the copy's path.
inline std::filesystem::path CopyProgramInto(const std::filesystem::path& folder, const std::filesystem::path& program,
                                             const std::filesystem::path& library,
                                             DriveA drive = DriveA::FromTheBuild) {
  const std::filesystem::path copy = folder / program.filename();
  std::filesystem::copy_file(program, copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  std::filesystem::create_symlink(library, folder / library.filename());
  if (drive == DriveA::FromTheBuild)
    std::filesystem::create_directory_symlink(library.parent_path() / "dosdevices", folder / "dosdevices");
  return copy;
}

// This process's environment with `changes` applied: "NAME=value" sets,
// a bare "NAME" removes.
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const std::string& change : changes) {
    const std::string name = change.substr(0, change.find('='));
    std::erase_if(env, [&](const std::string& v) { return v.compare(0, name.size() + 1, name + "=") == 0; });
    if (change.find('=') != std::string::npos) env.push_back(change);
  }
  return env;
}

// Runs `program` with `args`, standard input read from a file holding
// `input`, both outputs captured; the environment and the current folder are
// this process's unless `env` or `folder` is given.
inline Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::string& input = "", const std::vector<std::string>* env = nullptr,
                          const std::string& folder = {}) {
  TempDir dir;
  const std::filesystem::path in = dir.path() / "in", out = dir.path() / "out", err = dir.path() / "err";
  std::ofstream(in, std::ios::binary) << input;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (env != nullptr) {
    for (const std::string& e : *env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }

  Outcome o;
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env != nullptr ? envp.data() : environ) == 0) {
    int ws = 0;
    waitpid(pid, &ws, 0);
    o.status = StatusOf(ws);
  }
  posix_spawn_file_actions_destroy(&actions);
  o.out = ReadFile(out);
  o.err = ReadFile(err);
  return o;
}

}  // namespace orbal::testing
