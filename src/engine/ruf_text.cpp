#include "engine/ruf_text.h"

#include <cstdio>
#include <filesystem>

#include "engine/flash_run.h"

namespace flash {

std::optional<RufPiece> RufPieceReader::Next() {
  if (pos_ >= text_.size()) return std::nullopt;
  const std::size_t limit = std::min(text_.size(), pos_ + kMaxLineChars);
  std::size_t end = limit;
  for (std::size_t i = pos_; i < limit; ++i) {
    if (text_[i] == '\n') {
      end = i + 1;
      break;
    }
  }
  RufPiece piece{text_.substr(pos_, end - pos_), 0, atLineStart_};
  if (atLineStart_) line_ += 1;
  piece.line = line_;
  atLineStart_ = piece.text.back() == '\n';
  pos_ = end;
  return piece;
}

void RufText::Open(std::string content) {
  content_ = std::move(content);
  reader_ = RufPieceReader(content_);
  open_ = true;
}

std::optional<RufPiece> RufText::NextPiece() {
  if (!open_) return std::nullopt;
  return reader_.Next();
}

ReadResult ReadRufFile(const std::string& path) {
  ReadResult result;
  std::error_code error;
  // Anything but a regular file (a folder, a device) is no firmware file.
  if (!std::filesystem::is_regular_file(path, error)) return result;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return result;
  // Refused by its size before anything is read; the read below still stops
  // at the limit, should the file grow while it is read.
  const auto size = std::filesystem::file_size(path, error);
  if (!error && size > kMaxRufFileBytes) {
    std::fclose(file);
    result.status = ReadStatus::TooLarge;
    result.size = size;
    return result;
  }
  std::string content;
  // Room for the whole file at once, so that growing never holds two copies.
  if (!error) content.reserve(static_cast<std::size_t>(size));
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    if (content.size() + got > kMaxRufFileBytes) {
      result.status = ReadStatus::TooLarge;
      result.size = content.size() + got;
      std::fclose(file);
      return result;
    }
    content.append(buffer, got);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return result;
  result.status = ReadStatus::Read;
  result.size = content.size();
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (std::string_view(content).substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    content.erase(0, kByteOrderMark.size());
    result.byteOrderMarkDropped = true;
  }
  result.content = std::move(content);
  return result;
}

std::string TooLargeMessage(const std::string& path, std::uintmax_t size) {
  return "The file " + path + " is too large to be a Rom Update File (" + std::to_string(size) +
         " bytes; the limit is " + std::to_string(kMaxRufFileBytes / (1024 * 1024)) + " MiB).";
}

}  // namespace flash
