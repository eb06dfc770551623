/*
 * Runs a child by fork and execve and gathers what it prints. RunProcess first builds the argument
 * and environment arrays, the output pipes and the input, then forks; the parent polls both
 * outputs until they end and only then reaps the child. WithVariable edits a list such as
 * CurrentEnvironment returns, ready to be passed as env.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/process.h"

extern char** environ;

namespace quorl::testing {

ProcessResult RunProcess(const std::string& program,
                         const std::vector<std::string>& args,
                         const std::vector<std::string>& env,
                         const std::string& cwd, const std::string& input) {
  ProcessResult run;
  // Everything the child needs is made before the fork.
  std::vector<std::string> owned = {program};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of owned, which must stay unchanged until the fork.
  for (std::string& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_owned = env;
  std::vector<char*> envp;
  for (std::string& entry : env_owned) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec drops the child's original descriptors at execve; the copies dup2 makes do not
  // carry the flag and stay open.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2 failed";
    return run;
  }
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    ADD_FAILURE() << "pipe2 failed";
    return run;
  }
  int child_in = -1;
  if (input.empty()) {
    child_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  } else {
    // The whole input fits in the pipe's buffer: written and closed here,
    // the child reads it and then the end.
    int in_pipe[2];
    // Nobody reads this pipe before the fork, so a write larger than its buffer would block for
    // good.
    if (input.size() <= 65536 && ::pipe2(in_pipe, O_CLOEXEC) == 0) {
      const bool written = ::write(in_pipe[1], input.data(), input.size()) ==
                           static_cast<ssize_t>(input.size());
      ::close(in_pipe[1]);
      child_in = in_pipe[0];
      if (!written) {
        ::close(in_pipe[0]);
        child_in = -1;
      }
    }
    if (child_in < 0) ADD_FAILURE() << "cannot give the child its input";
  }

  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls until execve.
    if (child_in < 0 || ::dup2(child_in, STDIN_FILENO) < 0 ||
        ::dup2(out_pipe[1], STDOUT_FILENO) < 0 ||
        ::dup2(err_pipe[1], STDERR_FILENO) < 0 || ::chdir(cwd.c_str()) != 0) {
      ::_exit(127);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // The parent must give up its copies of the write ends as well, or the reads below would never
  // meet the end.
  if (child_in >= 0) ::close(child_in);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (pid < 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    ADD_FAILURE() << "fork failed";
    return run;
  }

  // Both pipes are watched together, so a child that fills one is not stuck while the parent waits
  // on the other.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_count = 2;
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "poll failed";
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hangup without POLLIN counts too: the read then returns 0 and closes the pipe.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so the finished pipe keeps its slot and its sink.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  // Descriptors are still open here only when poll failed.
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }

  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR) {
      ADD_FAILURE() << "waitpid failed";
      return run;
    }
  }
  if (WIFEXITED(wait_status)) {
    run.status = WEXITSTATUS(wait_status);
  } else {
    ADD_FAILURE() << program << " did not exit; wait status " << wait_status;
  }
  return run;
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    env.emplace_back(*entry);
  }
  return env;
}

std::vector<std::string> WithVariable(std::vector<std::string> env,
                                      const std::string& entry) {
  // The '=' stays in the name, so PATH=/bin replaces PATH=/usr but leaves PATHS=/usr alone.
  const std::string name = entry.substr(0, entry.find('=') + 1);
  std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
  env.push_back(entry);
  return env;
}

}  // namespace quorl::testing
