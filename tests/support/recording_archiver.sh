#!/bin/sh
# The archiver of the black-box tests. Given to netbaler as COMSPEC it is called as
#   recording_archiver.sh /C "PKPAK -OCT -m ARCHIVE PACKET"   (or "ARCA ARCHIVE PACKET /D");
# found on PATH under an archiver's name it gets the words of that command line as its
# arguments. It appends its argument count and arguments, each in brackets, to the file
# $NETBALER_TEST_RECORD (one line per call), appends the packet's bytes to the archive and
# deletes the packet. NETBALER_TEST_ARCHIVER_FAIL makes it fail instead:
#   status  exits 3 and does nothing
#   keep    exits 0 and does nothing, as ARC archivers do when the file to add is missing
#   signal  is killed by SIGKILL
if [ -n "$NETBALER_TEST_RECORD" ]; then
  {
    printf '%s' "$#"
    for argument in "$@"; do printf ' [%s]' "$argument"; done
    printf '\n'
  } >>"$NETBALER_TEST_RECORD"
fi
if [ -n "$NETBALER_TEST_RECORD_FDS" ]; then
  readlink /proc/$$/fd/0 /proc/$$/fd/* >>"$NETBALER_TEST_RECORD_FDS"
fi
case "$NETBALER_TEST_ARCHIVER_FAIL" in
  status) exit 3 ;;
  keep) exit 0 ;;
  signal) kill -KILL $$ ;;
esac
if [ "$1" = "/C" ]; then
  # The one command line: the archiver's words, then two absolute host paths, which may
  # hold blanks; the second path begins at the first " /" after the first.
  case "$2" in
    PKPAK*) paths=${2#PKPAK -OCT -m } ;;
    *) paths=${2#ARCA }; paths=${paths% /D} ;;
  esac
  archive=${paths%% /*} packet=/${paths#* /}
# The words after the program's name: -OCT -m ARCHIVE PACKET, or ARCHIVE PACKET /D.
elif [ "$1" = "-OCT" ]; then
  archive=$3 packet=$4
else
  archive=$1 packet=$2
fi
cat "$packet" >>"$archive" && rm "$packet"
