#pragma once
// `flash-update-cli check`: reads a Rom Update File without a radio and prints
// what an update would do with it: the model number taken from its name, its
// line counts, the address ranges its records write, and every problem that
// makes an update (or a verify) refuse it. The check itself is the engine's,
// the same one every run makes before it sends anything.

#include <string>
#include <vector>

#include "engine/ruf_check.h"
#include "engine/ruf_text.h"

namespace flash::cli {

struct RufCheckReport {
  std::string path;
  bool opened = false;              // the file could be read at all
  ReadStatus readStatus = ReadStatus::CannotOpen;
  std::uintmax_t size = 0;          // the file's size in bytes
  bool byteOrderMarkDropped = false;  // as a run drops it
  std::string modelText;            // first three characters of the file's name
  int model = 0;                    // its leading decimal digits; 0 without any
  const char* modelName = nullptr;  // the radio model of that number, if known
  std::vector<std::string> modelNotes;  // a name no radio accepts
  RufFileCheck check;
  // What keeps a verify from starting, as a verify run finds it.
  std::vector<FileProblemLine> verifyRefusals;

  bool Sound() const { return opened && check.Sound(); }
};

RufCheckReport CheckRufFile(const std::string& path);

// The report as the program prints it.
std::string FormatCheckReport(const RufCheckReport& report);

}  // namespace flash::cli
