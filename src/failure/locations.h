#pragma once

// The location number of every step that can fail. The error trap classifies a failure by
// the range its number lies in; each group below is checked against its phase where it is
// written, so a number cannot drift out of its range.

namespace netbaler {

enum class FailurePhase {
  option,
  controlFile,
  destination,
  packetNaming,
  flavourChange,
  archiveChoice,
  archiver,
  flowFile,
  others,
  outbound,
  none,
};

/// The first range (both ends included) that holds `location`, in the order the trap tests.
constexpr FailurePhase phaseOf(unsigned location) {
  struct Range {
    unsigned first, last;
    FailurePhase phase;
  };
  constexpr Range kRanges[] = {
      {170, 760, FailurePhase::option},          {810, 1990, FailurePhase::controlFile},
      {2010, 2580, FailurePhase::destination},   {2610, 2750, FailurePhase::packetNaming},
      {2780, 3160, FailurePhase::flavourChange}, {3190, 3790, FailurePhase::archiveChoice},
      {3840, 4095, FailurePhase::archiver},      {4100, 6050, FailurePhase::flowFile},
      {6420, 6710, FailurePhase::others},        {7700, 7790, FailurePhase::outbound},
  };
  for (const Range& range : kRanges) {
    if (location >= range.first && location <= range.last) {
      return range.phase;
    }
  }
  return FailurePhase::none;
}

namespace loc {

// Option phase: the steps of the option parser.
constexpr unsigned kOptionUnknown = 190;        // a word led by "-" that is no option
constexpr unsigned kOptionOldFlagHours = 180;   // --old-flag-hours= without a number
constexpr unsigned kOptionSchedule = 200;       // -S: missing
constexpr unsigned kOptionOutbound = 300;       // -P: missing
constexpr unsigned kOptionOutboundEmpty = 310;  // -P: with no path
constexpr unsigned kOptionAddress = 400;        // -A: missing
constexpr unsigned kOptionAddressForm = 410;    // -A: not zone:net/node
constexpr unsigned kOptionControl = 500;        // -C: missing
constexpr unsigned kOptionArchiver = 600;       // -U: value (found before it is read)
static_assert(phaseOf(kOptionUnknown) == FailurePhase::option);
static_assert(phaseOf(kOptionOldFlagHours) == FailurePhase::option);
static_assert(phaseOf(kOptionSchedule) == FailurePhase::option);
static_assert(phaseOf(kOptionOutboundEmpty) == FailurePhase::option);
static_assert(phaseOf(kOptionAddressForm) == FailurePhase::option);
static_assert(phaseOf(kOptionControl) == FailurePhase::option);
static_assert(phaseOf(kOptionArchiver) == FailurePhase::option);

// Between the options and the control file: no phase. The outbound is a matter of the
// disk, not of the options' form: it is recorded, not answered with the usage screen.
constexpr unsigned kOpenActivityLog = 780;
constexpr unsigned kOutboundMissing = 790;  // -P: names nothing, or no directory
static_assert(phaseOf(kOpenActivityLog) == FailurePhase::none);
static_assert(phaseOf(kOutboundMissing) == FailurePhase::none);

// Control-file phase: reading the control file, schedule lines, zone and command lines.
constexpr unsigned kOpenControlFile = 820;
constexpr unsigned kControlFileNotPlain = 830;  // a FIFO, a device, a directory
constexpr unsigned kControlFileTooLarge = 840;  // more than a control file may hold
constexpr unsigned kHeaderDataCheck = 860;
constexpr unsigned kNoSuchSchedule = 870;  // the file ends before the tag's header
constexpr unsigned kReadHeaderLine = 900;
constexpr unsigned kBodyDataCheck = 960;
constexpr unsigned kReadBodyLine = 1000;
constexpr unsigned kZoneLineBadZone = 1200;  // a zone line that names no zone 1 to 4095
constexpr unsigned kCommandLineNoBlank = 1400;
constexpr unsigned kCommandLineNoVerb = 1450;  // the first command line names no verb
constexpr unsigned kCommandLineCut = 1500;
static_assert(phaseOf(kOpenControlFile) == FailurePhase::controlFile);
static_assert(phaseOf(kControlFileNotPlain) == FailurePhase::controlFile);
static_assert(phaseOf(kControlFileTooLarge) == FailurePhase::controlFile);
static_assert(phaseOf(kHeaderDataCheck) == FailurePhase::controlFile);
static_assert(phaseOf(kNoSuchSchedule) == FailurePhase::controlFile);
static_assert(phaseOf(kZoneLineBadZone) == FailurePhase::controlFile);
static_assert(phaseOf(kCommandLineNoVerb) == FailurePhase::controlFile);
static_assert(phaseOf(kBodyDataCheck) == FailurePhase::controlFile);
static_assert(phaseOf(kCommandLineCut) == FailurePhase::controlFile);

// Destination phase: finding the packets of a destination.
constexpr unsigned kRouteHubIsAll = 2050;
constexpr unsigned kDestinationNoSlash = 2100;
constexpr unsigned kDestinationZone = 2110;       // a zone that is no number 1 to 4095
constexpr unsigned kDestinationNet = 2120;        // a net that is no number 0 to 32767
constexpr unsigned kDestinationNode = 2130;       // a node that is no number 0 to 32767 nor ALL
constexpr unsigned kDestinationOtherZone = 2140;  // a zone other than the line's
constexpr unsigned kAllPatternTooLong = 2200;
constexpr unsigned kDestinationBusyFlagRemove = 2500;
static_assert(phaseOf(kRouteHubIsAll) == FailurePhase::destination);
static_assert(phaseOf(kDestinationZone) == FailurePhase::destination);
static_assert(phaseOf(kDestinationOtherZone) == FailurePhase::destination);
static_assert(phaseOf(kAllPatternTooLong) == FailurePhase::destination);
static_assert(phaseOf(kDestinationBusyFlagRemove) == FailurePhase::destination);

// Packet-naming phase. The busy flags a packet needs are taken just before its rename, the
// first change of a node's files: a flag that cannot be made fails here.
constexpr unsigned kPacketBusyFlag = 2650;        // a destination's packet
constexpr unsigned kOthersPacketBusyFlag = 2660;  // the hub's, before the first OTHERS packet
constexpr unsigned kRenamePacket = 2700;
constexpr unsigned kPacketJournal = 2720;  // the journal told of the rename
static_assert(phaseOf(kPacketBusyFlag) == FailurePhase::packetNaming);
static_assert(phaseOf(kPacketJournal) == FailurePhase::packetNaming);
static_assert(phaseOf(kOthersPacketBusyFlag) == FailurePhase::packetNaming);
static_assert(phaseOf(kRenamePacket) == FailurePhase::packetNaming);

// Flavour-change phase. A flow file that is no plain file (a symbolic link, a FIFO, a
// device, a directory) is refused when it is first looked at, before anything is touched.
constexpr unsigned kFlavourNotPlain = 2790;
constexpr unsigned kFlavourBusyFlag = 2800;
constexpr unsigned kFlavourRename = 2900;
constexpr unsigned kPollCreateNull = 3000;
static_assert(phaseOf(kFlavourNotPlain) == FailurePhase::flavourChange);
static_assert(phaseOf(kFlavourBusyFlag) == FailurePhase::flavourChange);
static_assert(phaseOf(kPollCreateNull) == FailurePhase::flavourChange);

// Archive-choice phase. An archive that is no plain file is refused like a flow file.
constexpr unsigned kOurAddressNoSlash = 3200;
constexpr unsigned kArchiveNotPlain = 3250;
constexpr unsigned kArchiveBusyFlag = 3300;
constexpr unsigned kDeleteTruncatedArchive = 3500;
static_assert(phaseOf(kOurAddressNoSlash) == FailurePhase::archiveChoice);
static_assert(phaseOf(kArchiveNotPlain) == FailurePhase::archiveChoice);
static_assert(phaseOf(kDeleteTruncatedArchive) == FailurePhase::archiveChoice);

// Archiver phase.
constexpr unsigned kArchiverCommandTooLong = 3900;
// An outbound whose path COMSPEC's command line cannot carry; checked at the start.
constexpr unsigned kArchiverCommandQuote = 3910;
constexpr unsigned kArchiverStart = 3950;
constexpr unsigned kArchiverJournal = 3920;  // the journal told of the archive
constexpr unsigned kArchiverOutcome = 4000;
constexpr unsigned kArchiverCommit = 4050;  // archives filled in the run put in place
static_assert(phaseOf(kArchiverCommit) == FailurePhase::archiver);
static_assert(phaseOf(kArchiverJournal) == FailurePhase::archiver);
static_assert(phaseOf(kArchiverCommandTooLong) == FailurePhase::archiver);
static_assert(phaseOf(kArchiverCommandQuote) == FailurePhase::archiver);
static_assert(phaseOf(kArchiverOutcome) == FailurePhase::archiver);

// Flow-file phase.
constexpr unsigned kFlowNotPlain = 4150;  // a flow file (or its temporary) that is no plain file
constexpr unsigned kFlowRead = 4200;
constexpr unsigned kFlowWrite = 4400;
constexpr unsigned kFlowReplace = 4600;
constexpr unsigned kFlowDeleteTakenOver = 4800;
constexpr unsigned kFlowRemoveTemporary = 5000;
constexpr unsigned kFlowJournal = 5100;  // the journal told of a takeover
constexpr unsigned kFlowSync = 5200;     // a flow file waited for on the disk
static_assert(phaseOf(kFlowJournal) == FailurePhase::flowFile);
static_assert(phaseOf(kFlowSync) == FailurePhase::flowFile);
static_assert(phaseOf(kFlowNotPlain) == FailurePhase::flowFile);
static_assert(phaseOf(kFlowRead) == FailurePhase::flowFile);
static_assert(phaseOf(kFlowRemoveTemporary) == FailurePhase::flowFile);

// OTHERS-routing phase.
constexpr unsigned kOthersPatternTooLong = 6500;
constexpr unsigned kOthersBusyFlagRemove = 6700;
static_assert(phaseOf(kOthersPatternTooLong) == FailurePhase::others);
static_assert(phaseOf(kOthersBusyFlagRemove) == FailurePhase::others);

// Outbound phase: taking the outbound for the run and finishing what an earlier run left.
constexpr unsigned kLockNotPlain = 7700;     // NETBALER.LCK is a link, a FIFO, a directory...
constexpr unsigned kOutboundLock = 7710;     // another run holds the outbound
constexpr unsigned kJournalNotPlain = 7712;  // NETBALER.JNL is no plain file, or unreadable
constexpr unsigned kJournalNotOurs = 7714;   // of another user, or writable by others
constexpr unsigned kJournalRefused = 7720;   // a journal line that is no record of ours
constexpr unsigned kRecoveryBusyFlag = 7730;
constexpr unsigned kRecoveryRemovePacket = 7740;
constexpr unsigned kRecoveryRemoveTemporary = 7750;
constexpr unsigned kRecoveryRemoveCutShortArchive = 7755;  // a new archive a crash cut short
constexpr unsigned kRecoveryCutTornLine = 7757;  // a torn line of an append cut off its flow file
constexpr unsigned kRecoveryReturnPacket = 7760;
constexpr unsigned kRecoveryFinish = 7770;  // the sync before the settled journal goes
constexpr unsigned kRelistBusyFlag = 7780;  // an unlisted archive's node taken for --relist
static_assert(phaseOf(kOutboundLock) == FailurePhase::outbound);
static_assert(phaseOf(kJournalRefused) == FailurePhase::outbound);
static_assert(phaseOf(kRelistBusyFlag) == FailurePhase::outbound);
static_assert(phaseOf(kLockNotPlain) == FailurePhase::outbound);
static_assert(phaseOf(kJournalNotPlain) == FailurePhase::outbound);
static_assert(phaseOf(kJournalNotOurs) == FailurePhase::outbound);
static_assert(phaseOf(kRecoveryReturnPacket) == FailurePhase::outbound);
static_assert(phaseOf(kRecoveryRemoveCutShortArchive) == FailurePhase::outbound);
static_assert(phaseOf(kRecoveryFinish) == FailurePhase::outbound);
static_assert(phaseOf(kRecoveryCutTornLine) == FailurePhase::outbound);

// No phase: the activity log's output, the trap and the completion step.
constexpr unsigned kLogLine = 7000;
constexpr unsigned kTrapCloseActivityLog = 7450;
constexpr unsigned kTrapErrorLog = 7500;  // opening BALERERR.LOG
constexpr unsigned kTrapWriteErrorLog = 7520;
constexpr unsigned kTrapCloseErrorLog = 7540;
constexpr unsigned kCompleteRun = 7600;   // closing the control file
constexpr unsigned kCompleteSync = 7610;  // the last sync, before the journal goes
constexpr unsigned kCompleteCloseActivityLog = 7650;
static_assert(phaseOf(kLogLine) == FailurePhase::none);
static_assert(phaseOf(kTrapCloseActivityLog) == FailurePhase::none);
static_assert(phaseOf(kTrapCloseErrorLog) == FailurePhase::none);
static_assert(phaseOf(kCompleteRun) == FailurePhase::none);
static_assert(phaseOf(kCompleteSync) == FailurePhase::none);
static_assert(phaseOf(kCompleteCloseActivityLog) == FailurePhase::none);

}  // namespace loc
}  // namespace netbaler
