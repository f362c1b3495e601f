/*
 * Reads a growing file in steps, carrying the offset, the identity of the file and an unfinished
 * line from one call to the next. Bytes are cut at line feeds; a completed line goes through
 * take_line(), which either adds a reply to the batch or counts it as skipped. The file is opened
 * anew on each read, which is how a replacement under the same name is noticed.
 */
#include "agent/replies_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "agent/read_beneath.h"

namespace glimra {

void RepliesReader::restart() {
  known_ = false;
  offset_ = 0;
  partial_.clear();
  overlong_ = false;
}

void RepliesReader::take_line(std::string_view line, RepliesBatch& batch) {
  // Blank lines are dropped without being counted as skipped.
  if (line.empty() || line == "\r") return;
  if (auto reply = parse_reply_line(line)) {
    batch.replies.push_back(std::move(*reply));
  } else {
    ++batch.skipped;
  }
}

Result<RepliesBatch> RepliesReader::read() {
  RepliesBatch batch;
  auto opened = open_beneath_for_reading(root_, kRepliesPath);
  if (!opened) return fail(opened.error());
  if (!*opened) {
    restart();
    return batch;
  }
  const int fd = (*opened)->get();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fsutil::os_error(errno);
  // Taken once per read, so a writer that keeps appending cannot keep the loop running.
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (!known_ || st.st_dev != dev_ || st.st_ino != ino_ || size < offset_) {
    restart();
    known_ = true;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
  }
  batch.from_start = offset_ == 0;

  char buffer[65536];
  std::size_t read_bytes = 0;
  while (offset_ < size) {
    // Checked between chunks, so a batch may pass max_bytes by less than one 64 KiB buffer.
    if (batch.replies.size() >= limits_.max_replies || read_bytes >= limits_.max_bytes) {
      batch.more = true;
      break;
    }
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(offset_));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fsutil::os_error(errno);
    }
    if (n == 0) break;
    read_bytes += static_cast<std::size_t>(n);
    offset_ += static_cast<std::uint64_t>(n);
    std::string_view chunk(buffer, static_cast<std::size_t>(n));
    while (!chunk.empty()) {
      const std::size_t newline = chunk.find('\n');
      const std::string_view piece = chunk.substr(0, newline);
      // Past the cap the text is released and just the flag is kept until the line feed arrives.
      if (!overlong_ && partial_.size() + piece.size() > kMaxReplyLine) {
        overlong_ = true;
        partial_.clear();
        partial_.shrink_to_fit();
      }
      if (!overlong_) partial_.append(piece);
      if (newline == std::string_view::npos) break;
      if (overlong_) {
        ++batch.skipped;
        overlong_ = false;
      } else {
        take_line(partial_, batch);
      }
      partial_.clear();
      chunk.remove_prefix(newline + 1);
      // If a full chunk of 65536 bytes fills the batch after 1000, offset_ goes back by 64536, to
      // the start of the next line.
      if (batch.replies.size() >= limits_.max_replies && !chunk.empty()) {
        // The rest of the chunk is read again for the next batch.
        offset_ -= chunk.size();
        batch.more = true;
        return batch;
      }
    }
  }
  return batch;
}

}  // namespace glimra
