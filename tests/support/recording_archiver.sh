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
# One word of $rest into $word, split as a command interpreter splits its line: at a blank,
# a word in double quotes (a path that holds a blank) taken whole without its quotes.
take_word() {
  case $rest in
    \"*) rest=${rest#\"}; word=${rest%%\"*}; rest=${rest#*\"}; rest=${rest# } ;;
    *\ *) word=${rest%% *}; rest=${rest#* } ;;
    *) word=$rest; rest= ;;
  esac
}
if [ "$1" = "/C" ]; then
  # The one command line: the archiver's words, then the two absolute host paths.
  case "$2" in
    PKPAK*) rest=${2#PKPAK -OCT -m } ;;
    *) rest=${2#ARCA }; rest=${rest% /D} ;;
  esac
  take_word; archive=$word
  take_word; packet=$word
# The words after the program's name: -OCT -m ARCHIVE PACKET, or ARCHIVE PACKET /D.
elif [ "$1" = "-OCT" ]; then
  archive=$3 packet=$4
else
  archive=$1 packet=$2
fi
cat "$packet" >>"$archive" && rm "$packet"
