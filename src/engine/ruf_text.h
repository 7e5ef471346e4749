#pragma once
// A Rom Update File held in memory. A run reads the file once, checks what it
// read and streams that same text, so a file changed, cut short, replaced or
// deleted on disk during a run changes nothing that is sent.
//
// Lines are read as the encoder has always read them: up to and including a
// line feed, and at most 254 characters; a longer line comes in pieces.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace flash {

// The largest file a run takes: a Rom Update File is a few megabytes at most.
inline constexpr std::uintmax_t kMaxRufFileBytes = 256ULL * 1024 * 1024;

// One piece of the text as the encoder reads it.
struct RufPiece {
  std::string_view text;  // at most 254 characters; ends with '\n' unless cut or at the end
  int line = 0;           // physical line of the file it belongs to, from 1
  bool startsLine = true; // false for the rest of a line longer than 254 characters
};

// Reads pieces from a text, one after the other.
class RufPieceReader {
 public:
  explicit RufPieceReader(std::string_view text) : text_(text) {}
  std::optional<RufPiece> Next();

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 0;
  bool atLineStart_ = true;
};

// The file of a run: its whole text and how far the encoder has read.
class RufText {
 public:
  void Open(std::string content);
  // The encoder reads no further line once it is closed (an S-record that ends the data).
  void Close() { open_ = false; }
  // From the first line again, with the same text (a second pass over the file).
  void Rewind() {
    reader_ = RufPieceReader(content_);
    open_ = true;
  }
  bool IsOpen() const { return open_; }

  // The next piece, or nothing at the end or once closed.
  std::optional<RufPiece> NextPiece();

 private:
  std::string content_;
  RufPieceReader reader_{std::string_view()};
  bool open_ = false;
};

// Reading a file whole, for a run or a check. A file over kMaxRufFileBytes is
// refused by its size before a byte of it is read.
//
// A UTF-8 byte-order mark (EF BB BF) at the very start of the file is an
// editor's mark of the text's encoding, never part of a line: it is dropped,
// so that the first line is read as written (a run would otherwise skip it as
// not understood), and byteOrderMarkDropped says so. Anywhere else it stays,
// and the file check refuses a record behind it.
enum class ReadStatus { Read, CannotOpen, TooLarge };
struct ReadResult {
  ReadStatus status = ReadStatus::CannotOpen;
  std::string content;
  std::uintmax_t size = 0;  // the file's size in bytes (for TooLarge, as the file system gives it)
  bool byteOrderMarkDropped = false;
};
ReadResult ReadRufFile(const std::string& path);

// The message for a file refused by its size, naming the file, its size and the limit.
std::string TooLargeMessage(const std::string& path, std::uintmax_t size);

}  // namespace flash
