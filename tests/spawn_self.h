// This test program started afresh as a child with other arguments, where
// there is no fork() (Windows): what the tests that need a fresh process or
// a thread that may die share.
#ifndef PATLINK_TESTS_SPAWN_SELF_H
#define PATLINK_TESTS_SPAWN_SELF_H

#if defined(_WIN32)
#include <errno.h>
#include <process.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

// The child's exit status, or -1 when it could not be started.
inline int spawn_self(const std::vector<std::string>& args) {
  char program[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, program, sizeof program);
  if (n == 0 || n >= sizeof program) return -1;
  // The runtime joins the arguments into one command line unquoted.
  const std::string quoted = std::string("\"") + program + "\"";
  std::vector<const char*> argv = {quoted.c_str()};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  // A child that never started says nothing about the library, and Wine on
  // a loaded machine now and then fails to start one: such a start (-1 with
  // errno set; a child's own exit code leaves errno alone) is tried again.
  for (int attempt = 1;; ++attempt) {
    errno = 0;
    const intptr_t status = _spawnv(_P_WAIT, program, argv.data());
    const int error = errno;
    if (status != -1 || error == 0) return status < 0 ? -1 : static_cast<int>(status);
    fprintf(stderr, "the child did not start (attempt %d of 3): %s\n", attempt, strerror(error));
    if (attempt == 3) return -1;
    Sleep(200);
  }
}
#endif

#endif
