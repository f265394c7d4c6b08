#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "platform/audio_decoder.h"

namespace quorvel::platform {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { ::close(fd_); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// libsndfile also opens AIFF, Opus, raw and more; only these four are sound-pack formats.
bool is_accepted_format(int format) {
  const int container = format & SF_FORMAT_TYPEMASK;
  const int encoding = format & SF_FORMAT_SUBMASK;
  switch (container) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:  // WAVE_FORMAT_EXTENSIBLE, what many tools write for WAV
    case SF_FORMAT_FLAC:
      return true;
    case SF_FORMAT_OGG:
      return encoding == SF_FORMAT_VORBIS;
    case SF_FORMAT_MPEG:
      return encoding == SF_FORMAT_MPEG_LAYER_III;
    default:
      return false;
  }
}

class SndfileDecoder final : public AudioDecoder {
 public:
  SndfileDecoder(std::unique_ptr<FileDescriptor> file, SNDFILE* sound, const SF_INFO& info)
      : file_(std::move(file)), sound_(sound), format_{info.samplerate, info.channels} {}
  ~SndfileDecoder() override { sf_close(sound_); }
  SndfileDecoder(const SndfileDecoder&) = delete;
  SndfileDecoder& operator=(const SndfileDecoder&) = delete;

  AudioFormat format() const override { return format_; }

  // The frame count in the header is only an estimate for MP3: read until nothing comes.
  std::size_t read(std::span<float> interleaved) override {
    const auto frames = static_cast<sf_count_t>(interleaved.size() / static_cast<std::size_t>(format_.channels));
    const sf_count_t got = sf_readf_float(sound_, interleaved.data(), frames);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }

 private:
  std::unique_ptr<FileDescriptor> file_;  // outlives sound_, which reads through it
  SNDFILE* sound_;
  AudioFormat format_;
};

}  // namespace

std::expected<std::unique_ptr<AudioDecoder>, AudioFileError> open_audio_decoder(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::unexpected(AudioFileError{AudioFileError::Stage::Open, std::system_category().message(errno)});
  }
  auto file = std::make_unique<FileDescriptor>(fd);

  // A failed open leaves its error only in libsndfile's one global slot, so
  // concurrent sounds open one at a time and read that slot before the next.
  static std::mutex open_mutex;
  SF_INFO info{};
  SNDFILE* sound = nullptr;
  int error = SF_ERR_NO_ERROR;
  std::string message;
  {
    const std::lock_guard lock(open_mutex);
    sound = sf_open_fd(file->get(), SFM_READ, &info, SF_FALSE);
    if (sound == nullptr) {
      error = sf_error(nullptr);
      message = sf_strerror(nullptr);
    }
  }
  if (sound == nullptr) {
    if (error == SF_ERR_UNRECOGNISED_FORMAT) {
      message = "Unrecognized format";
    }
    return std::unexpected(AudioFileError{AudioFileError::Stage::Decode, std::move(message)});
  }
  if (!is_accepted_format(info.format) || info.channels <= 0 || info.samplerate <= 0) {
    sf_close(sound);
    return std::unexpected(AudioFileError{AudioFileError::Stage::Decode, "Unrecognized format"});
  }
  return std::make_unique<SndfileDecoder>(std::move(file), sound, info);
}

}  // namespace quorvel::platform
