// Runs one command and reports what that process itself cost: wall time, its own peak resident
// set, and its I/O counters, read from /proc/PID just before it exits.
//
//   memopack-measure REPORT-FILE COMMAND [ARG...]
//
// The command's stdin, stdout and stderr are this program's. REPORT-FILE receives one line of
// key=value pairs:
//   seconds      wall time from before the fork until the command was reaped
//   exit         the command's exit code (128 + the signal when a signal ended it)
//   vmhwm_kib    VmHWM of /proc/PID/status at the command's exit: the peak of the program's own
//                address space, which exec made new (a fork's copy of the parent is not in it)
//   maxrss_kib   ru_maxrss from wait4; Linux folds into it the peak of the forked copy that ran
//                before exec, here this small program's
//   user_s sys_s processor time the command spent in user and in kernel mode (wait4)
//   rchar wchar syscr syscw read_bytes write_bytes   /proc/PID/io at the command's exit
//   source       "exit-stop" when the figures were read at the exit stop of a traced command;
//                "zombie" when tracing was refused: /proc/PID/io is then read before the command
//                is reaped, and vmhwm_kib is 0 (unknown)
//
// The command is traced only to be stopped at an exec and at its exit (PTRACE_O_TRACEEXIT); signals it
// receives are passed on unchanged. Exit code: 0 when the report was written, 2 otherwise.
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// "key: value" lines of a /proc file, values as their first number.
std::map<std::string, long long> ProcFields(pid_t pid, const char* file) {
  std::map<std::string, long long> fields;
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream value(line.substr(colon + 1));
    long long number = 0;
    if (value >> number) fields[line.substr(0, colon)] = number;
  }
  return fields;
}

struct Figures {
  long long vmhwm_kib = 0;
  std::map<std::string, long long> io;
};

Figures ReadFigures(pid_t pid, bool with_memory) {
  Figures figures;
  if (with_memory) figures.vmhwm_kib = ProcFields(pid, "status")["VmHWM"];
  figures.io = ProcFields(pid, "io");
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: memopack-measure REPORT-FILE COMMAND [ARG...]\n");
    return 2;
  }
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    std::perror("memopack-measure: pipe");
    return 2;
  }
  const double start = Now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("memopack-measure: fork");
    return 2;
  }
  if (pid == 0) {
    close(ready[0]);
    const char traced = ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 ? 'T' : 'N';
    if (write(ready[1], &traced, 1) != 1) _exit(127);
    execvp(argv[2], argv + 2);
    std::fprintf(stderr, "memopack-measure: cannot run %s: %s\n", argv[2], std::strerror(errno));
    _exit(127);
  }
  close(ready[1]);
  char traced = 'N';
  if (read(ready[0], &traced, 1) != 1) traced = 'N';
  close(ready[0]);

  Figures figures;
  bool have_figures = false;
  int status = 0;
  rusage usage{};
  if (traced == 'T') {
    bool options_set = false;
    for (;;) {
      if (wait4(pid, &status, 0, &usage) < 0) {
        if (errno == EINTR) continue;
        std::perror("memopack-measure: wait4");
        return 2;
      }
      if (WIFEXITED(status) || WIFSIGNALED(status)) break;
      if (!WIFSTOPPED(status)) continue;
      int pass_on = 0;
      if (!options_set && WSTOPSIG(status) == SIGTRAP) {
        // The stop after exec: from now on only a further exec and the exit stop the command.
        ptrace(PTRACE_SETOPTIONS, pid, nullptr,
               reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC |
                                       PTRACE_O_EXITKILL));
        options_set = true;
      } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
        // A command that runs another program in its place: the figures are that program's.
      } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
        figures = ReadFigures(pid, true);
        have_figures = true;
      } else {
        pass_on = WSTOPSIG(status);
      }
      ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass_on)));
    }
  } else {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
      if (errno != EINTR) {
        std::perror("memopack-measure: waitid");
        return 2;
      }
    }
    figures = ReadFigures(pid, false);
    have_figures = true;
    while (wait4(pid, &status, 0, &usage) < 0) {
      if (errno != EINTR) {
        std::perror("memopack-measure: wait4");
        return 2;
      }
    }
  }
  const double seconds = Now() - start;
  const int exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  FILE* report = std::fopen(argv[1], "w");
  if (report == nullptr) {
    std::perror("memopack-measure: report file");
    return 2;
  }
  const auto in_seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  std::fprintf(report, "seconds=%.6f exit=%d vmhwm_kib=%lld maxrss_kib=%ld user_s=%.3f sys_s=%.3f",
               seconds, exit_code, figures.vmhwm_kib, usage.ru_maxrss,
               in_seconds(usage.ru_utime), in_seconds(usage.ru_stime));
  for (const char* key : {"rchar", "wchar", "syscr", "syscw", "read_bytes", "write_bytes"}) {
    const auto found = figures.io.find(key);
    std::fprintf(report, " %s=%lld", key, found == figures.io.end() ? -1LL : found->second);
  }
  std::fprintf(report, " source=%s\n",
               !have_figures ? "none" : traced == 'T' ? "exit-stop" : "zombie");
  return std::fclose(report) == 0 ? 0 : 2;
}
