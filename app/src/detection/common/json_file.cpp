#include "detection/common/json_file.h"

#include <cstdint>
#include <istream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "platform/read_only_file.h"
#include "util/json_text.h"

namespace quorvel::detection {
namespace {

// Hands the parser the file one chunk at a time, and notes on the way what
// would make the parser misread the text.
class FileChunks final : public std::streambuf {
 public:
  FileChunks(const platform::ReadOnlyFile& file, std::size_t chunk_bytes) : file_(file), buffer_(chunk_bytes) {}

  // Whether the parser saw every byte as it is: read to the end, no NUL byte,
  // no byte-order mark in front. Meaningful once the parser is done.
  bool read_as_it_is() const { return !failed_ && !util::starts_with_byte_order_mark(head_); }

 protected:
  int_type underflow() override {
    if (done_) {
      return traits_type::eof();
    }
    const auto got = file_.read_at(offset_, buffer_);
    if (!got || *got == 0) {
      failed_ = !got;
      done_ = true;
      return traits_type::eof();
    }
    const std::string_view chunk(buffer_.data(), *got);
    offset_ += *got;
    if (head_.size() < kHeadBytes) {
      head_.append(chunk.substr(0, kHeadBytes - head_.size()));
    }
    if (util::holds_nul_byte(chunk)) {
      failed_ = true;
      done_ = true;
      return traits_type::eof();
    }
    setg(buffer_.data(), buffer_.data(), buffer_.data() + chunk.size());
    return traits_type::to_int_type(buffer_.front());
  }

 private:
  static constexpr std::size_t kHeadBytes = 3;  // enough to hold a byte-order mark

  const platform::ReadOnlyFile& file_;
  std::vector<char> buffer_;
  std::uint64_t offset_ = 0;
  std::string head_;
  bool failed_ = false;
  bool done_ = false;
};

}  // namespace

std::optional<JsonLook> read_json_file(const std::filesystem::path& path, const JsonKeys& keys,
                                       std::size_t chunk_bytes) {
  // Opened as the tail read opens its files, so a FIFO or device slipped in
  // under the name can never stall the worker.
  const auto file = platform::ReadOnlyFile::open(path);
  if (!file) {
    return std::nullopt;
  }
  FileChunks chunks(*file, chunk_bytes);
  std::istream input(&chunks);
  auto look = read_json_value(input, keys);
  // No separate UTF-8 test is needed: outside strings the parser takes ASCII
  // only, and inside them it accepts exactly the well-formed sequences.
  if (!look || !chunks.read_as_it_is()) {
    return std::nullopt;
  }
  return look;
}

}  // namespace quorvel::detection
