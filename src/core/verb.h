#pragma once

#include <string>
#include <string_view>

namespace netbaler {

/// What a command line asks for its destinations. `rr` archives like a plain destination and
/// lists the archive nowhere; `none` is the state before the first command line.
enum class Verb { none, send, dsend, hold, route, poll, rr };

namespace verb_detail {

struct VerbWord {
  Verb verb;
  std::string_view word;
};

inline constexpr VerbWord kVerbWords[] = {
    {Verb::send, "SEND"},   {Verb::dsend, "DSEND"}, {Verb::hold, "HOLD"},
    {Verb::route, "ROUTE"}, {Verb::poll, "POLL"},   {Verb::rr, "RR"},
};

}  // namespace verb_detail

/// The verb's word as command lines and the journal spell it; empty for `none`.
constexpr std::string_view verbText(Verb verb) {
  for (const verb_detail::VerbWord& entry : verb_detail::kVerbWords) {
    if (entry.verb == verb) {
      return entry.word;
    }
  }
  return {};
}

/// The line the activity log shows for a command line of `verb`: SENDING, ROUTEING.
inline std::string verbIngText(Verb verb) {
  return std::string(verbText(verb)) + "ING";
}

/// The verb a command line's first word begins with ("SENDING" is SEND), or `none`.
constexpr Verb verbOfWord(std::string_view word) {
  Verb found = Verb::none;
  for (const verb_detail::VerbWord& entry : verb_detail::kVerbWords) {
    if (word.substr(0, entry.word.size()) == entry.word) {
      found = entry.verb;
    }
  }
  return found;
}

/// The verb whose word is exactly `text` (as a journal record holds it), or `none`.
constexpr Verb verbOfText(std::string_view text) {
  for (const verb_detail::VerbWord& entry : verb_detail::kVerbWords) {
    if (entry.word == text) {
      return entry.verb;
    }
  }
  return Verb::none;
}

}  // namespace netbaler
