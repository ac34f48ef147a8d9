// Preloaded into netbaler (and, through the environment, into every archiver it starts), this
// library writes one line for every call that changed the file system, after the call
// succeeded, with what a model of the disk needs to replay it: the inode a descriptor
// writes to, the offset and the bytes written, and paths made absolute. The power-cut
// replay reads it.
//
//   NETBALER_TRACE_LOG   path of the trace (appended to; every process of the tree shares it)
//   NETBALER_KILL_SKIP   colon-separated program names left alone (the clock wrapper, setsid)
//
// Lines, fields separated by tabs:
//   open PATH INODE TRUNCATED   a regular file opened for writing (created when missing)
//   unnamed INODE               a file made with no name (O_TMPFILE)
//   name INODE TO               an open file given a name (linkat of /proc/self/fd/N, or
//                               of the descriptor itself with AT_EMPTY_PATH)
//   write INODE OFFSET HEX      bytes written at OFFSET
//   trunc INODE LENGTH          ftruncate or truncate
//   fsync INODE                 fsync or fdatasync of a regular file
//   syncfs                      syncfs or sync: every file's data
//   rename FROM TO              rename, renameat, renameat2 (RENAME_EXCHANGE swaps: xchg)
//   link FROM TO | unlink PATH | mkdir PATH | rmdir PATH | symlink TARGET PATH

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

typedef long (*syscall_fn)(long, ...);
static syscall_fn raw_syscall;
static int log_fd = -1;

int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __openat_2(int dirfd, const char* path, int flags);
int __openat64_2(int dirfd, const char* path, int flags);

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

__attribute__((constructor)) static void trace_start(void) {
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
    if (listed_in(getenv("NETBALER_KILL_SKIP"), base != NULL ? base + 1 : exe)) {
      errno = saved;
      return;
    }
  }
  const char* log_path = getenv("NETBALER_TRACE_LOG");
  if (log_path != NULL) {
    log_fd = (int)raw_syscall(SYS_openat, AT_FDCWD, log_path,
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  errno = saved;
}

static void emit(const char* text, size_t length) {
  while (length > 0) {
    long n = raw_syscall(SYS_write, log_fd, text, length);
    if (n <= 0) {
      return;
    }
    text += n;
    length -= (size_t)n;
  }
}

static void emits(const char* text) {
  emit(text, strlen(text));
}

// The absolute path of `path` as seen from `dirfd`: its directory resolved (it exists after
// any of the calls traced), its last component kept as it is.
static void absolute(int dirfd, const char* path, char* out, size_t size) {
  char joined[PATH_MAX];
  if (path[0] == '/') {
    snprintf(joined, sizeof joined, "%s", path);
  } else {
    char base[PATH_MAX];
    if (dirfd == AT_FDCWD) {
      if (getcwd(base, sizeof base) == NULL) {
        base[0] = '\0';
      }
    } else {
      char link[64];
      snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
      long n = raw_syscall(SYS_readlink, link, base, sizeof base - 1);
      base[n > 0 ? n : 0] = '\0';
    }
    snprintf(joined, sizeof joined, "%s/%s", base, path);
  }
  char* slash = strrchr(joined, '/');
  char resolved[PATH_MAX * 2];
  *slash = '\0';
  if (realpath(joined[0] != '\0' ? joined : "/", resolved) == NULL) {
    snprintf(resolved, sizeof resolved, "%s", joined);
  }
  snprintf(out, size, "%s/%s", strcmp(resolved, "/") == 0 ? "" : resolved, slash + 1);
}

static void path_event(const char* call, int dirfd, const char* path, int dirfd2,
                       const char* path2) {
  if (log_fd < 0) {
    return;
  }
  int saved = errno;
  char first[PATH_MAX * 3], second[PATH_MAX * 3];
  absolute(dirfd, path, first, sizeof first);
  emits(call);
  emits("\t");
  emits(first);
  if (path2 != NULL) {
    absolute(dirfd2, path2, second, sizeof second);
    emits("\t");
    emits(second);
  }
  emits("\n");
  errno = saved;
}

// The inode of a regular file open as `fd`, 0 for anything else.
static unsigned long long regular_inode(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return 0;
  }
  return (unsigned long long)st.st_ino;
}

static void fd_event(const char* call, int fd, const char* extra) {
  if (log_fd < 0) {
    return;
  }
  int saved = errno;
  unsigned long long inode = regular_inode(fd);
  if (inode != 0) {
    char line[96];
    snprintf(line, sizeof line, "%s\t%llu%s%s\n", call, inode, extra[0] ? "\t" : "", extra);
    emits(line);
  }
  errno = saved;
}

static void opened(int fd, int dirfd, const char* path, int flags) {
  if (log_fd < 0 || fd < 0 || (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) == 0) {
    return;
  }
  int saved = errno;
  unsigned long long inode = regular_inode(fd);
  if (inode != 0 && (flags & O_TMPFILE) == O_TMPFILE) {
    char line[64];
    snprintf(line, sizeof line, "unnamed\t%llu\n", inode);
    emits(line);
  } else if (inode != 0) {
    char where[PATH_MAX * 3];
    absolute(dirfd, path, where, sizeof where);
    char tail[64];
    snprintf(tail, sizeof tail, "\t%llu\t%d\n", inode, (flags & O_TRUNC) != 0);
    emits("open\t");
    emits(where);
    emits(tail);
  }
  errno = saved;
}

static void written(int fd, const void* bytes, long count, long long offset) {
  if (log_fd < 0 || count <= 0) {
    return;
  }
  int saved = errno;
  unsigned long long inode = regular_inode(fd);
  if (inode != 0) {
    if (offset < 0) {
      offset = (long long)lseek(fd, 0, SEEK_CUR) - count;
    }
    char head[96];
    snprintf(head, sizeof head, "write\t%llu\t%lld\t", inode, offset);
    emits(head);
    static const char digits[] = "0123456789abcdef";
    char chunk[4096];
    size_t used = 0;
    const unsigned char* at = bytes;
    for (long i = 0; i < count; ++i) {
      chunk[used++] = digits[at[i] >> 4];
      chunk[used++] = digits[at[i] & 15];
      if (used == sizeof chunk) {
        emit(chunk, used);
        used = 0;
      }
    }
    emit(chunk, used);
    emits("\n");
  }
  errno = saved;
}

static void synced(int fd) {
  fd_event("fsync", fd, "");
}

static void truncated(int fd, long long length) {
  char extra[32];
  snprintf(extra, sizeof extra, "%lld", length);
  fd_event("trunc", fd, extra);
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static mode_t mode_of(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

#define OPEN_LIKE(name)                        \
  int name(const char* path, int flags, ...) { \
    va_list args;                              \
    va_start(args, flags);                     \
    mode_t mode = mode_of(flags, args);        \
    va_end(args);                              \
    int fd = REAL(name)(path, flags, mode);    \
    opened(fd, AT_FDCWD, path, flags);         \
    return fd;                                 \
  }

#define OPENAT_LIKE(name)                                 \
  int name(int dirfd, const char* path, int flags, ...) { \
    va_list args;                                         \
    va_start(args, flags);                                \
    mode_t mode = mode_of(flags, args);                   \
    va_end(args);                                         \
    int fd = REAL(name)(dirfd, path, flags, mode);        \
    opened(fd, dirfd, path, flags);                       \
    return fd;                                            \
  }

OPEN_LIKE(open)
OPEN_LIKE(open64)
OPENAT_LIKE(openat)
OPENAT_LIKE(openat64)

int __open_2(const char* path, int flags) {
  int fd = REAL(__open_2)(path, flags);
  opened(fd, AT_FDCWD, path, flags);
  return fd;
}
int __open64_2(const char* path, int flags) {
  int fd = REAL(__open64_2)(path, flags);
  opened(fd, AT_FDCWD, path, flags);
  return fd;
}
int __openat_2(int dirfd, const char* path, int flags) {
  int fd = REAL(__openat_2)(dirfd, path, flags);
  opened(fd, dirfd, path, flags);
  return fd;
}
int __openat64_2(int dirfd, const char* path, int flags) {
  int fd = REAL(__openat64_2)(dirfd, path, flags);
  opened(fd, dirfd, path, flags);
  return fd;
}
int creat(const char* path, mode_t mode) {
  int fd = REAL(creat)(path, mode);
  opened(fd, AT_FDCWD, path, O_CREAT | O_TRUNC | O_WRONLY);
  return fd;
}
int creat64(const char* path, mode_t mode) {
  int fd = REAL(creat64)(path, mode);
  opened(fd, AT_FDCWD, path, O_CREAT | O_TRUNC | O_WRONLY);
  return fd;
}

ssize_t write(int fd, const void* buffer, size_t count) {
  ssize_t n = REAL(write)(fd, buffer, count);
  written(fd, buffer, n, -1);
  return n;
}
ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  ssize_t n = REAL(pwrite)(fd, buffer, count, offset);
  written(fd, buffer, n, offset);
  return n;
}
ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
  ssize_t n = REAL(pwrite64)(fd, buffer, count, offset);
  written(fd, buffer, n, offset);
  return n;
}

int ftruncate(int fd, off_t length) {
  int result = REAL(ftruncate)(fd, length);
  if (result == 0) {
    truncated(fd, length);
  }
  return result;
}
int ftruncate64(int fd, off64_t length) {
  int result = REAL(ftruncate64)(fd, length);
  if (result == 0) {
    truncated(fd, length);
  }
  return result;
}
int truncate(const char* path, off_t length) {
  int result = REAL(truncate)(path, length);
  if (result == 0) {
    int fd = (int)raw_syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      truncated(fd, length);
      raw_syscall(SYS_close, fd);
    }
  }
  return result;
}

int fsync(int fd) {
  int result = REAL(fsync)(fd);
  if (result == 0) {
    synced(fd);
  }
  return result;
}
int fdatasync(int fd) {
  int result = REAL(fdatasync)(fd);
  if (result == 0) {
    synced(fd);
  }
  return result;
}
int syncfs(int fd) {
  int result = REAL(syncfs)(fd);
  if (result == 0 && log_fd >= 0) {
    emits("syncfs\n");
  }
  return result;
}
void sync(void) {
  REAL(sync)();
  if (log_fd >= 0) {
    emits("syncfs\n");
  }
}

int rename(const char* from, const char* to) {
  int result = REAL(rename)(from, to);
  if (result == 0) {
    path_event("rename", AT_FDCWD, from, AT_FDCWD, to);
  }
  return result;
}
int renameat(int fromdir, const char* from, int todir, const char* to) {
  int result = REAL(renameat)(fromdir, from, todir, to);
  if (result == 0) {
    path_event("rename", fromdir, from, todir, to);
  }
  return result;
}
int renameat2(int fromdir, const char* from, int todir, const char* to, unsigned int flags) {
  int result = REAL(renameat2)(fromdir, from, todir, to, flags);
  if (result == 0) {
    path_event((flags & RENAME_EXCHANGE) != 0 ? "xchg" : "rename", fromdir, from, todir, to);
  }
  return result;
}
int link(const char* from, const char* to) {
  int result = REAL(link)(from, to);
  if (result == 0) {
    path_event("link", AT_FDCWD, from, AT_FDCWD, to);
  }
  return result;
}
// A link of an open file rather than of a name: the descriptor with AT_EMPTY_PATH, or its
// /proc/self/fd entry followed. Its inode, or 0 for a link of a name.
static unsigned long long linked_descriptor(int fromdir, const char* from, int flags) {
  static const char self[] = "/proc/self/fd/";
  if ((flags & AT_EMPTY_PATH) != 0 && from[0] == '\0') {
    return regular_inode(fromdir);
  }
  if (strncmp(from, self, sizeof self - 1) == 0) {
    return regular_inode(atoi(from + sizeof self - 1));
  }
  return 0;
}

static void link_event(int fromdir, const char* from, int todir, const char* to, int flags) {
  unsigned long long inode = linked_descriptor(fromdir, from, flags);
  if (inode == 0) {
    path_event("link", fromdir, from, todir, to);
    return;
  }
  if (log_fd < 0) {
    return;
  }
  int saved = errno;
  char where[PATH_MAX * 3];
  absolute(todir, to, where, sizeof where);
  char head[64];
  snprintf(head, sizeof head, "name\t%llu\t", inode);
  emits(head);
  emits(where);
  emits("\n");
  errno = saved;
}

int linkat(int fromdir, const char* from, int todir, const char* to, int flags) {
  int result = REAL(linkat)(fromdir, from, todir, to, flags);
  if (result == 0) {
    link_event(fromdir, from, todir, to, flags);
  }
  return result;
}
int unlink(const char* path) {
  int result = REAL(unlink)(path);
  if (result == 0) {
    path_event("unlink", AT_FDCWD, path, 0, NULL);
  }
  return result;
}
int unlinkat(int dirfd, const char* path, int flags) {
  int result = REAL(unlinkat)(dirfd, path, flags);
  if (result == 0) {
    path_event((flags & AT_REMOVEDIR) != 0 ? "rmdir" : "unlink", dirfd, path, 0, NULL);
  }
  return result;
}
int rmdir(const char* path) {
  int result = REAL(rmdir)(path);
  if (result == 0) {
    path_event("rmdir", AT_FDCWD, path, 0, NULL);
  }
  return result;
}
int mkdir(const char* path, mode_t mode) {
  int result = REAL(mkdir)(path, mode);
  if (result == 0) {
    path_event("mkdir", AT_FDCWD, path, 0, NULL);
  }
  return result;
}
int mkdirat(int dirfd, const char* path, mode_t mode) {
  int result = REAL(mkdirat)(dirfd, path, mode);
  if (result == 0) {
    path_event("mkdir", dirfd, path, 0, NULL);
  }
  return result;
}
int symlink(const char* target, const char* path) {
  int result = REAL(symlink)(target, path);
  if (result == 0 && log_fd >= 0) {
    char where[PATH_MAX * 3];
    absolute(AT_FDCWD, path, where, sizeof where);
    emits("symlink\t");
    emits(target);
    emits("\t");
    emits(where);
    emits("\n");
  }
  return result;
}

// Programs that call the kernel directly (renameat2 with RENAME_NOREPLACE has no wrapper in
// older C libraries) reach it through syscall(); the same calls are traced there.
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
  long result = raw_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
  if (result < 0) {
    return result;
  }
  int saved = errno;
  switch (number) {
    case SYS_openat:
      opened((int)result, (int)a[0], (const char*)a[1], (int)a[2]);
      break;
    case SYS_write:
      written((int)a[0], (const void*)a[1], result, -1);
      break;
    case SYS_pwrite64:
      written((int)a[0], (const void*)a[1], result, (long long)a[3]);
      break;
    case SYS_renameat2:
      path_event((a[4] & RENAME_EXCHANGE) != 0 ? "xchg" : "rename", (int)a[0], (const char*)a[1],
                 (int)a[2], (const char*)a[3]);
      break;
    case SYS_renameat:
      path_event("rename", (int)a[0], (const char*)a[1], (int)a[2], (const char*)a[3]);
      break;
    case SYS_linkat:
      link_event((int)a[0], (const char*)a[1], (int)a[2], (const char*)a[3], (int)a[4]);
      break;
    case SYS_unlinkat:
      path_event((a[2] & AT_REMOVEDIR) != 0 ? "rmdir" : "unlink", (int)a[0], (const char*)a[1], 0,
                 NULL);
      break;
    case SYS_fsync:
    case SYS_fdatasync:
      synced((int)a[0]);
      break;
    case SYS_syncfs:
      if (log_fd >= 0) {
        emits("syncfs\n");
      }
      break;
    case SYS_ftruncate:
      truncated((int)a[0], (long long)a[1]);
      break;
    default:
      break;
  }
  errno = saved;
  return result;
}
