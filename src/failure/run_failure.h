#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace netbaler {

/// The one failure every failing step raises: a DOS error code (1-255) and the location
/// number of the step. Only the error trap catches it. The rest says what a person needs to
/// put it right; none of it goes into BALERERR.LOG.
struct RunFailure {
  int errorCode = 0;
  unsigned location = 0;
  /// The host path the failing platform call named, the call ("open", "write", "rename")
  /// and its errno value (0 when the DOS layer refused on its own, say a name taken).
  std::string hostPath;
  std::string call;
  int errnoValue = 0;
  /// Free text for a refusal of bad input (an option, a control-file line, a file of the
  /// wrong kind); empty when the fields above say it all.
  std::string detail;
};

[[noreturn]] inline void raiseFailure(int errorCode, unsigned location) {
  throw RunFailure{errorCode, location};
}

[[noreturn]] inline void raiseFailure(int errorCode, unsigned location, std::string detail) {
  RunFailure failure{errorCode, location};
  failure.detail = std::move(detail);
  throw failure;
}

/// Raises a failure that carries what went wrong as well.
[[noreturn]] inline void raiseFailure(RunFailure failure) {
  throw failure;
}

/// How a run ended.
enum class RunEnding { completed, usageShown, failed };

/// The signal of a run that has ended (completion, usage screen or error trap). Only the
/// program's entry catches it.
struct RunEnded {
  RunEnding ending = RunEnding::completed;
};

/// DOS error codes the system raises, with their texts.
namespace dos {
constexpr int kIllegalFunctionCall = 5;
constexpr int kOutOfMemory = 7;
constexpr int kBadFileNumber = 52;
constexpr int kFileNotFound = 53;
constexpr int kBadFileMode = 54;
constexpr int kFileAlreadyOpen = 55;
constexpr int kDeviceIoError = 57;
constexpr int kFileAlreadyExists = 58;
constexpr int kDiskFull = 61;
constexpr int kInputPastEnd = 62;
constexpr int kBadFileName = 64;
constexpr int kTooManyFiles = 67;
constexpr int kPermissionDenied = 70;
constexpr int kDiskNotReady = 71;
constexpr int kDiskMediaError = 72;
constexpr int kRenameAcrossDisks = 74;
constexpr int kPathFileAccessError = 75;
constexpr int kPathNotFound = 76;

/// The message text of a code, as the failure report inside the trap shows it.
constexpr const char* errorText(int errorCode) {
  switch (errorCode) {
    case kIllegalFunctionCall:
      return "Illegal function call";
    case kOutOfMemory:
      return "Out of memory";
    case kBadFileNumber:
      return "Bad file name or number";
    case kFileNotFound:
      return "File not found";
    case kBadFileMode:
      return "Bad file mode";
    case kFileAlreadyOpen:
      return "File already open";
    case kDeviceIoError:
      return "Device I/O error";
    case kFileAlreadyExists:
      return "File already exists";
    case kDiskFull:
      return "Disk full";
    case kInputPastEnd:
      return "Input past end of file";
    case kBadFileName:
      return "Bad file name";
    case kTooManyFiles:
      return "Too many files";
    case kPermissionDenied:
      return "Permission denied";
    case kDiskNotReady:
      return "Disk not ready";
    case kDiskMediaError:
      return "Disk-media error";
    case kRenameAcrossDisks:
      return "Rename across disks";
    case kPathFileAccessError:
      return "Path/File access error";
    case kPathNotFound:
      return "Path not found";
    default:
      return "Unprintable error";
  }
}
}  // namespace dos

}  // namespace netbaler
