// linkgrab-record-exit STATUS-FILE PROGRAM ARGS...: runs the program and writes how it ended
// ("exited N" or "signal N") into STATUS-FILE. The tmux tests run their program through it: tmux
// does not always learn a pane's exit status, and a shell's $? cannot tell an exit code of 130
// from a death by SIGINT. Ctrl+C meant for the program does not end the recorder itself.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: linkgrab-record-exit STATUS-FILE PROGRAM [ARGS...]\n");
    return 2;
  }
  signal(SIGINT, SIG_IGN);
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    signal(SIGINT, SIG_DFL);
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // interrupted: wait again
  }
  std::FILE* file = std::fopen(argv[1], "w");
  if (file == nullptr) return 1;
  if (WIFEXITED(status)) {
    std::fprintf(file, "exited %d\n", WEXITSTATUS(status));
  } else {
    std::fprintf(file, "signal %d\n", WTERMSIG(status));
  }
  return std::fclose(file) == 0 ? 0 : 1;
}
