#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <link.h>
#include <portaudio.h>
#if QUORVEL_HAVE_JACK
#include <jack/jack.h>
#endif

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio_output.h"

namespace quorvel::platform {
namespace {

// PortAudio reads the device list only when it initialises. Initialising
// probes every ALSA device, JACK's among them, and each probe of JACK with no
// JACK server running makes libjack start a thread and free it again; when
// that thread is kept waiting for a second (a busy machine), it starts on
// freed memory and the program crashes. So PortAudio stays initialised from
// one sound to the next, and reads its list again only when the list lets a
// sound down (no default device, or none that opens) while no other sound
// plays. Its set-up, stream opening and closing are not thread-safe: all of
// them happen under this mutex.
std::mutex portaudio_mutex;
bool portaudio_initialised = false;
int open_streams = 0;

// ALSA and JACK report every device they probe and cannot reach on standard error.
void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}
#if QUORVEL_HAVE_JACK
void ignore_jack_message(const char*) {}
#endif

void silence_library_messages() {
  static std::once_flag once;
  std::call_once(once, [] {
    snd_lib_error_set_handler(ignore_alsa_message);
#if QUORVEL_HAVE_JACK
    jack_set_error_function(ignore_jack_message);
    jack_set_info_function(ignore_jack_message);
#endif
  });
}

// Terminating PortAudio, to read the device list again, frees ALSA's
// configuration, which unloads the ALSA plugins and all they pulled in (the
// pulse plugin brings D-Bus, systemd, gcrypt...). Loading them anew each time
// costs time and leaks what their initialisers allocate, so each plugin, once
// loaded, stays. Called under portaudio_mutex.
void keep_alsa_plugins_loaded() {
  static std::set<std::string> kept;
  std::vector<std::string> plugins;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* found) {
        const std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (name.find("/libasound_module_") != std::string_view::npos) {
          static_cast<std::vector<std::string>*>(found)->emplace_back(name);
        }
        return 0;
      },
      &plugins);
  // Outside the iteration, which holds the loader's lock. The handle is never closed.
  for (auto& plugin : plugins) {
    if (kept.insert(plugin).second) {
      dlopen(plugin.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
  }
}

std::string error_text(PaError error) {
  if (error == paUnanticipatedHostError) {
    if (const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo(); host != nullptr && host->errorText != nullptr) {
      return host->errorText;
    }
  }
  return Pa_GetErrorText(error);
}

// Called under portaudio_mutex.
std::expected<void, std::string> initialise_portaudio() {
  silence_library_messages();
  if (const PaError error = Pa_Initialize(); error != paNoError) {
    return std::unexpected(error_text(error));
  }
  keep_alsa_plugins_loaded();
  portaudio_initialised = true;
  return {};
}

// A busy machine can keep the playing thread from running for far longer
// than a device's default latency (tens of milliseconds), and the stream
// then runs dry: the sound breaks up. So this much is queued ahead. A sound
// is written as fast as it decodes, so the queue fills at once and its
// start is not held back; the sound server plays it after about a quarter
// of this (its request size), well inside the time allowed from an event
// to its sound.
constexpr double kQueuedSeconds = 0.3;

struct OpenStream {
  PaStream* stream;
  AudioFormat format;
  double latency_seconds;
};

// The device's default format: its default rate, stereo or fewer channels.
std::expected<OpenStream, std::string> open_started_stream(PaDeviceIndex device) {
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  if (info == nullptr || info->maxOutputChannels <= 0) {
    return std::unexpected(Pa_GetErrorText(paInvalidDevice));
  }
  const PaStreamParameters parameters{device, std::min(info->maxOutputChannels, 2), paFloat32,
                                      std::max(info->defaultHighOutputLatency, kQueuedSeconds), nullptr};
  PaStream* stream = nullptr;
  PaError error = Pa_OpenStream(&stream, nullptr, &parameters, info->defaultSampleRate, paFramesPerBufferUnspecified,
                                paNoFlag, nullptr, nullptr);
  if (error != paNoError) {
    return std::unexpected(error_text(error));
  }
  if (error = Pa_StartStream(stream); error != paNoError) {
    std::string text = error_text(error);
    Pa_CloseStream(stream);
    return std::unexpected(std::move(text));
  }
  const PaStreamInfo* stream_info = Pa_GetStreamInfo(stream);
  const double rate = stream_info != nullptr ? stream_info->sampleRate : info->defaultSampleRate;
  const double latency = stream_info != nullptr ? stream_info->outputLatency : info->defaultHighOutputLatency;
  return OpenStream{stream, AudioFormat{static_cast<int>(std::lround(rate)), parameters.channelCount}, latency};
}

std::expected<OpenStream, std::string> open_any_output() {
  const PaDeviceIndex default_device = Pa_GetDefaultOutputDevice();
  if (default_device == paNoDevice) {
    return std::unexpected("NoDevice");
  }
  auto opened = open_started_stream(default_device);
  if (opened) {
    return opened;
  }
  // Every output device in listing order; the default one gets a second try.
  const PaDeviceIndex count = Pa_GetDeviceCount();
  for (PaDeviceIndex device = 0; device < count; ++device) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    if (info == nullptr || info->maxOutputChannels <= 0) {
      continue;
    }
    if (auto other = open_started_stream(device)) {
      return other;
    }
  }
  return opened;
}

class PortAudioOutput final : public AudioOutput {
 public:
  explicit PortAudioOutput(const OpenStream& opened)
      : stream_(opened.stream), format_(opened.format), latency_seconds_(opened.latency_seconds) {}

  ~PortAudioOutput() override {
    const std::lock_guard lock(portaudio_mutex);
    Pa_CloseStream(stream_);
    --open_streams;
  }
  PortAudioOutput(const PortAudioOutput&) = delete;
  PortAudioOutput& operator=(const PortAudioOutput&) = delete;

  AudioFormat format() const override { return format_; }

  std::expected<void, std::string> write(std::span<const float> interleaved) override {
    const auto frames = static_cast<unsigned long>(interleaved.size() / static_cast<std::size_t>(format_.channels));
    const PaError error = Pa_WriteStream(stream_, interleaved.data(), frames);
    // An underflow only means the device ran dry for a moment; the frames were still queued.
    if (error != paNoError && error != paOutputUnderflowed) {
      return std::unexpected(error_text(error));
    }
    return {};
  }

  // Stopping drops about the last 50 ms still in the device's buffers, so
  // the sound is followed by that much silence beyond the stream's latency.
  std::expected<void, std::string> drain() override {
    const auto frames = static_cast<std::size_t>(std::ceil((latency_seconds_ + 0.05) * format_.sample_rate));
    const std::vector<float> silence(frames * static_cast<std::size_t>(format_.channels), 0.0f);
    auto written = write(silence);
    if (const PaError error = Pa_StopStream(stream_); error != paNoError && written) {
      return std::unexpected(error_text(error));
    }
    return written;
  }

 private:
  PaStream* stream_;
  AudioFormat format_;
  double latency_seconds_;
};

}  // namespace

std::expected<std::unique_ptr<AudioOutput>, std::string> open_audio_output() {
  const std::lock_guard lock(portaudio_mutex);
  const bool list_is_new = !portaudio_initialised;
  if (list_is_new) {
    if (auto initialised = initialise_portaudio(); !initialised) {
      return std::unexpected(initialised.error());
    }
  }
  auto opened = open_any_output();
  if (!opened && !list_is_new && open_streams == 0) {
    // Devices may have come or gone since the list was read.
    Pa_Terminate();
    portaudio_initialised = false;
    if (auto initialised = initialise_portaudio(); !initialised) {
      return std::unexpected(initialised.error());
    }
    opened = open_any_output();
  }
  if (!opened) {
    return std::unexpected(opened.error());
  }
  ++open_streams;
  return std::make_unique<PortAudioOutput>(*opened);
}

}  // namespace quorvel::platform
