// Preloaded into netbaler (and, through the environment, into every archiver it starts), this
// library counts the calls that change files or start programs and kills the process that
// makes the k-th one, before the call happens. The count is shared by the whole process tree
// through a counter file that every process maps.
//
//   NETBALER_KILL_COUNTER  path of the counter file (8 bytes or more; created when missing)
//   NETBALER_KILL_AT       k: the k-th counted call is not made, its process dies by SIGKILL;
//                          unset or 0 only counts
//   NETBALER_KILL_MODE     "all": the whole process group dies (a crash, a power cut);
//                          "self": only the calling process dies (default "all")
//   NETBALER_KILL_LOG      optional: one line per counted call, "n pid program call path"
//   NETBALER_KILL_GROUP    set by the first process for the others: its process group
//   NETBALER_KILL_SKIP     colon-separated program names the shim leaves alone entirely
//
// Counted: open/openat/creat/fopen for writing, write/pwrite on regular files, rename,
// link, unlink, fsync and fdatasync (files and directories), syncfs, ftruncate, truncate,
// posix_spawn, execve, and the same calls made through syscall(). Paths under /dev (but /dev/shm)
// and /proc are not counted: a terminal or /dev/null holds no mail; nor are the files of the
// clock library in /dev/shm.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

static uint64_t* counter;
static uint64_t kill_at;
static int kill_self;
static long root_group;  // the process group of the first process of the tree
static int log_fd = -1;
static char program[64] = "?";

// The shim's own system calls go past its `syscall` below, straight to the C library's.
typedef long (*syscall_fn)(long, ...);
static syscall_fn raw_syscall;

// Declared by <fcntl.h> only in fortified builds.
int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __openat_2(int dirfd, const char* path, int flags);
int __openat64_2(int dirfd, const char* path, int flags);

// True when `name` is one of the colon-separated names of `list`.
static int listed_in(const char* list, const char* name) {
  size_t length = strlen(name);
  for (const char* at = list; at != NULL && *at != '\0';) {
    const char* end = strchr(at, ':');
    size_t item = end != NULL ? (size_t)(end - at) : strlen(at);
    if (item == length && strncmp(at, name, length) == 0) {
      return 1;
    }
    at = end != NULL ? end + 1 : NULL;
  }
  return 0;
}

__attribute__((constructor)) static void shim_start(void) {
  int saved = errno;
  raw_syscall = (syscall_fn)dlsym(RTLD_NEXT, "syscall");
  if (raw_syscall == NULL) {
    return;
  }
  char exe[PATH_MAX];
  long n = raw_syscall(SYS_readlink, "/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = '\0';
    const char* base = strrchr(exe, '/');
    const char* name = base != NULL ? base + 1 : exe;
    size_t length = strnlen(name, sizeof program - 1);
    memcpy(program, name, length);
    program[length] = '\0';
  }
  // The programs that only start the one under test (a clock wrapper, setsid) are not it.
  if (listed_in(getenv("NETBALER_KILL_SKIP"), program)) {
    errno = saved;
    return;
  }
  const char* counter_path = getenv("NETBALER_KILL_COUNTER");
  const char* at = getenv("NETBALER_KILL_AT");
  const char* mode = getenv("NETBALER_KILL_MODE");
  const char* log_path = getenv("NETBALER_KILL_LOG");
  if (at != NULL) {
    kill_at = strtoull(at, NULL, 10);
  }
  kill_self = mode != NULL && strcmp(mode, "self") == 0;
  // A child that moved to a group of its own still takes the first process's group down.
  const char* group = getenv("NETBALER_KILL_GROUP");
  if (group != NULL) {
    root_group = strtol(group, NULL, 10);
  } else {
    char text[24];
    root_group = (long)getpgrp();
    snprintf(text, sizeof text, "%ld", root_group);
    setenv("NETBALER_KILL_GROUP", text, 1);
  }
  if (counter_path != NULL) {
    int fd =
        (int)raw_syscall(SYS_openat, AT_FDCWD, counter_path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      if (raw_syscall(SYS_ftruncate, fd, (long)sizeof(uint64_t)) == 0 || errno == EINVAL) {
        void* map = mmap(NULL, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
          counter = map;
        }
      }
      raw_syscall(SYS_close, fd);
    }
  }
  if (log_path != NULL) {
    log_fd = (int)raw_syscall(SYS_openat, AT_FDCWD, log_path,
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  errno = saved;
}

// The clock library preloaded beside the shim keeps its own files in /dev/shm, made or not
// made as that directory holds leftovers: they must not move the count.
static int uncounted_path(const char* path) {
  if (path == NULL) {
    return 0;
  }
  if (strncmp(path, "/dev/shm/", 9) == 0) {
    return strncmp(path + 9, "faketime_", 9) == 0 || strncmp(path + 9, "sem.faketime_", 13) == 0;
  }
  return strncmp(path, "/dev/", 5) == 0 || strncmp(path, "/proc/", 6) == 0;
}

// Counts one call; dies when it is the one to die at.
static void counted(const char* call, const char* path) {
  if (counter == NULL || uncounted_path(path)) {
    return;
  }
  int saved = errno;
  uint64_t n = __atomic_add_fetch(counter, 1, __ATOMIC_SEQ_CST);
  if (log_fd >= 0) {
    char line[PATH_MAX + 160];
    int length = snprintf(line, sizeof line, "%llu %ld %s %s %s\n", (unsigned long long)n,
                          (long)getpid(), program, call, path != NULL ? path : "-");
    if (length > (int)sizeof line - 1) {
      length = (int)sizeof line - 1;
      line[length - 1] = '\n';
    }
    if (length > 0) {
      (void)raw_syscall(SYS_write, log_fd, line, (size_t)length);
    }
  }
  if (kill_at != 0 && n == kill_at) {
    if (kill_self) {
      raw_syscall(SYS_kill, (long)getpid(), SIGKILL);
    } else {
      if (root_group > 1) {
        raw_syscall(SYS_kill, -root_group, SIGKILL);
      }
      raw_syscall(SYS_kill, 0L, SIGKILL);
    }
    for (;;) {
      pause();
    }
  }
  errno = saved;
}

static int writes_to(int flags) {
  return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
}

static int has_mode(int flags) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

// The path of an open descriptor, for the log: "fd N" when it cannot be read.
static void fd_path(int fd, char* buffer, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  long n = raw_syscall(SYS_readlink, link, buffer, size - 1);
  if (n < 0) {
    snprintf(buffer, size, "fd %d", fd);
  } else {
    buffer[n] = '\0';
  }
}

// Writes count on regular files only (not a terminal, not a pipe); a sync counts on a
// directory as well, where it makes a rename last. Standard output and error never count,
// whatever they are sent to: they hold no mail, and how a run gathers its console lines
// into writes depends on time, which would make the count of a run differ from the next.
static int counts_on(const char* call, int fd) {
  struct stat st;
  if (fd == STDOUT_FILENO || fd == STDERR_FILENO || fstat(fd, &st) != 0) {
    return 0;
  }
  return S_ISREG(st.st_mode) || (S_ISDIR(st.st_mode) && strstr(call, "sync") != NULL);
}

static void counted_fd(const char* call, int fd) {
  if (counter == NULL || !counts_on(call, fd)) {
    return;
  }
  char path[PATH_MAX];
  fd_path(fd, path, sizeof path);
  counted(call, path);
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

#define OPEN_LIKE(name)                        \
  int name(const char* path, int flags, ...) { \
    mode_t mode = 0;                           \
    if (has_mode(flags)) {                     \
      va_list args;                            \
      va_start(args, flags);                   \
      mode = (mode_t)va_arg(args, int);        \
      va_end(args);                            \
    }                                          \
    if (writes_to(flags)) {                    \
      counted(#name, path);                    \
    }                                          \
    return REAL(name)(path, flags, mode);      \
  }

#define OPENAT_LIKE(name)                                 \
  int name(int dirfd, const char* path, int flags, ...) { \
    mode_t mode = 0;                                      \
    if (has_mode(flags)) {                                \
      va_list args;                                       \
      va_start(args, flags);                              \
      mode = (mode_t)va_arg(args, int);                   \
      va_end(args);                                       \
    }                                                     \
    if (writes_to(flags)) {                               \
      counted(#name, path);                               \
    }                                                     \
    return REAL(name)(dirfd, path, flags, mode);          \
  }

OPEN_LIKE(open)
OPEN_LIKE(open64)
OPENAT_LIKE(openat)
OPENAT_LIKE(openat64)

// The fortified forms a build with _FORTIFY_SOURCE calls instead.
int __open_2(const char* path, int flags) {
  if (writes_to(flags)) {
    counted("open", path);
  }
  return REAL(__open_2)(path, flags);
}
int __open64_2(const char* path, int flags) {
  if (writes_to(flags)) {
    counted("open64", path);
  }
  return REAL(__open64_2)(path, flags);
}
int __openat_2(int dirfd, const char* path, int flags) {
  if (writes_to(flags)) {
    counted("openat", path);
  }
  return REAL(__openat_2)(dirfd, path, flags);
}
int __openat64_2(int dirfd, const char* path, int flags) {
  if (writes_to(flags)) {
    counted("openat64", path);
  }
  return REAL(__openat64_2)(dirfd, path, flags);
}

int creat(const char* path, mode_t mode) {
  counted("creat", path);
  return REAL(creat)(path, mode);
}
int creat64(const char* path, mode_t mode) {
  counted("creat64", path);
  return REAL(creat64)(path, mode);
}

static int stdio_writes(const char* mode) {
  return mode != NULL && strpbrk(mode, "wa+") != NULL;
}
FILE* fopen(const char* path, const char* mode) {
  if (stdio_writes(mode)) {
    counted("fopen", path);
  }
  return REAL(fopen)(path, mode);
}
FILE* fopen64(const char* path, const char* mode) {
  if (stdio_writes(mode)) {
    counted("fopen64", path);
  }
  return REAL(fopen64)(path, mode);
}

ssize_t write(int fd, const void* buffer, size_t count) {
  counted_fd("write", fd);
  return REAL(write)(fd, buffer, count);
}
ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  counted_fd("pwrite", fd);
  return REAL(pwrite)(fd, buffer, count, offset);
}
ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
  counted_fd("pwrite64", fd);
  return REAL(pwrite64)(fd, buffer, count, offset);
}

int rename(const char* from, const char* to) {
  counted("rename", from);
  return REAL(rename)(from, to);
}
int renameat(int fromdir, const char* from, int todir, const char* to) {
  counted("renameat", from);
  return REAL(renameat)(fromdir, from, todir, to);
}
int renameat2(int fromdir, const char* from, int todir, const char* to, unsigned int flags) {
  counted("renameat2", from);
  return REAL(renameat2)(fromdir, from, todir, to, flags);
}
int link(const char* from, const char* to) {
  counted("link", from);
  return REAL(link)(from, to);
}
int linkat(int fromdir, const char* from, int todir, const char* to, int flags) {
  counted("linkat", from);
  return REAL(linkat)(fromdir, from, todir, to, flags);
}
int unlink(const char* path) {
  counted("unlink", path);
  return REAL(unlink)(path);
}
int unlinkat(int dirfd, const char* path, int flags) {
  counted("unlinkat", path);
  return REAL(unlinkat)(dirfd, path, flags);
}

int fsync(int fd) {
  counted_fd("fsync", fd);
  return REAL(fsync)(fd);
}
int fdatasync(int fd) {
  counted_fd("fdatasync", fd);
  return REAL(fdatasync)(fd);
}
int syncfs(int fd) {
  char path[PATH_MAX];
  fd_path(fd, path, sizeof path);
  counted("syncfs", path);
  return REAL(syncfs)(fd);
}
int ftruncate(int fd, off_t length) {
  counted_fd("ftruncate", fd);
  return REAL(ftruncate)(fd, length);
}
int ftruncate64(int fd, off64_t length) {
  counted_fd("ftruncate64", fd);
  return REAL(ftruncate64)(fd, length);
}
int truncate(const char* path, off_t length) {
  counted("truncate", path);
  return REAL(truncate)(path, length);
}

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  counted("posix_spawn", path);
  return REAL(posix_spawn)(pid, path, actions, attributes, argv, envp);
}
int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  counted("posix_spawnp", file);
  return REAL(posix_spawnp)(pid, file, actions, attributes, argv, envp);
}
int execve(const char* path, char* const argv[], char* const envp[]) {
  counted("execve", path);
  return REAL(execve)(path, argv, envp);
}

// Programs that call the kernel directly (renameat2 with RENAME_NOREPLACE has no wrapper in
// older C libraries) reach it through syscall(); the same calls count there.
long syscall(long number, ...) {
  va_list args;
  va_start(args, number);
  long a[6];
  for (int i = 0; i < 6; ++i) {
    a[i] = va_arg(args, long);
  }
  va_end(args);
  if (raw_syscall == NULL) {
    raw_syscall = (syscall_fn)dlsym(RTLD_NEXT, "syscall");
  }
  switch (number) {
    case SYS_open:
    case SYS_creat:
      if (number == SYS_creat || writes_to((int)a[1])) {
        counted("open", (const char*)a[0]);
      }
      break;
    case SYS_openat:
      if (writes_to((int)a[2])) {
        counted("openat", (const char*)a[1]);
      }
      break;
    case SYS_write:
    case SYS_pwrite64:
      counted_fd(number == SYS_write ? "write" : "pwrite", (int)a[0]);
      break;
    case SYS_rename:
    case SYS_link:
    case SYS_unlink:
    case SYS_truncate:
    case SYS_execve:
      counted(number == SYS_rename   ? "rename"
              : number == SYS_link   ? "link"
              : number == SYS_unlink ? "unlink"
              : number == SYS_execve ? "execve"
                                     : "truncate",
              (const char*)a[0]);
      break;
    case SYS_renameat:
    case SYS_renameat2:
    case SYS_linkat:
    case SYS_unlinkat:
      counted(number == SYS_renameat    ? "renameat"
              : number == SYS_renameat2 ? "renameat2"
              : number == SYS_linkat    ? "linkat"
                                        : "unlinkat",
              (const char*)a[1]);
      break;
    case SYS_fsync:
    case SYS_fdatasync:
    case SYS_ftruncate:
      counted_fd(number == SYS_fsync       ? "fsync"
                 : number == SYS_fdatasync ? "fdatasync"
                                           : "ftruncate",
                 (int)a[0]);
      break;
    default:
      break;
  }
  return raw_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
