// The JACK driver (vxasio_jack.so): the driver interface over a JACK client.
//
// Channels are the JACK server's physical playback ports (as jack_get_ports
// lists them); the sample type is Float32LSB; the buffer is the JACK period
// and the only rate is the server's.  The buffer switch runs inside the JACK
// process callback, which then copies the half the host filled into the
// client's output ports; those are connected to the physical ports at start.
//
// The driver connects to the server libjack's usual environment names
// (JACK_DEFAULT_SERVER) and never starts one.  When the server shuts down or
// drops the client, the driver stops switching buffers and sends the host a
// reset request, so the host can give up instead of waiting for buffers that
// will never be played.
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/asio/vxasio.h"

namespace {

class JackDriver final : public vxasio::Driver {
 public:
  uint32_t add_ref() override { return ++refs_; }
  uint32_t release() override {
    const uint32_t left = --refs_;
    if (!left) delete this;
    return left;
  }

  int32_t init(void*) override {
    if (client_) return dead_.load() ? 0 : 1;
    jack_status_t status{};
    client_ = jack_client_open("vxplay", JackNoStartServer, &status);
    if (!client_) {
      error_ = "no JACK server is running";
      return 0;
    }
    jack_set_process_callback(client_, &JackDriver::process, this);
    jack_on_info_shutdown(client_, &JackDriver::shutdown, this);
    playback_ = list_ports(JackPortIsPhysical | JackPortIsInput);
    capture_ = list_ports(JackPortIsPhysical | JackPortIsOutput);
    return 1;
  }
  void get_driver_name(char name[32]) override { std::snprintf(name, 32, "JACK"); }
  int32_t get_driver_version() override { return 1; }
  void get_error_message(char text[124]) override { std::snprintf(text, 124, "%s", error_.c_str()); }

  int32_t start() override {
    if (!client_ || dead_.load()) return ASE_HW_MALFUNCTION;
    if (ports_.empty()) return ASE_INVALID_MODE;
    if (running_.load()) return ASE_OK;
    running_.store(true);
    if (jack_activate(client_) != 0) {
      running_.store(false);
      return ASE_HW_MALFUNCTION;
    }
    for (size_t i = 0; i < ports_.size(); ++i)
      jack_connect(client_, jack_port_name(ports_[i].port), playback_[ports_[i].channel].c_str());
    return ASE_OK;
  }
  int32_t stop() override {
    if (!client_ || !running_.exchange(false)) return ASE_OK;
    // Returns once the process callback has left; a dead client needs nothing.
    if (!dead_.load()) jack_deactivate(client_);
    return ASE_OK;
  }
  int32_t get_channels(int32_t* inputs, int32_t* outputs) override {
    if (!client_) return ASE_NOT_PRESENT;
    *inputs = int32_t(capture_.size());
    *outputs = int32_t(playback_.size());
    return ASE_OK;
  }
  // The playback latency JACK reports for the physical ports (the
  // largest of the range), and the capture latency likewise.
  int32_t get_latencies(int32_t* in, int32_t* out) override {
    if (!client_) return ASE_NOT_PRESENT;
    *in = port_latency(capture_, JackCaptureLatency);
    *out = port_latency(playback_, JackPlaybackLatency);
    return ASE_OK;
  }
  int32_t get_buffer_size(int32_t* min, int32_t* max, int32_t* preferred, int32_t* granularity) override {
    if (!client_) return ASE_NOT_PRESENT;
    *min = *max = *preferred = int32_t(jack_get_buffer_size(client_));
    *granularity = 0;
    return ASE_OK;
  }
  int32_t can_sample_rate(double rate) override {
    if (!client_) return ASE_NOT_PRESENT;
    return rate == double(jack_get_sample_rate(client_)) ? ASE_OK : ASE_NO_CLOCK;
  }
  int32_t get_sample_rate(double* rate) override {
    if (!client_) return ASE_NOT_PRESENT;
    *rate = double(jack_get_sample_rate(client_));
    return ASE_OK;
  }
  int32_t set_sample_rate(double rate) override { return can_sample_rate(rate); }
  int32_t get_channel_info(AsioChannelInfo* info) override {
    if (!client_) return ASE_NOT_PRESENT;
    const std::vector<std::string>& list = info->is_input ? capture_ : playback_;
    if (info->channel < 0 || size_t(info->channel) >= list.size()) return ASE_INVALID_PARAMETER;
    info->type = ASIOST_FLOAT32_LSB;
    info->channel_group = 0;
    info->is_active = 0;
    for (const Port& p : ports_)
      if (!info->is_input && p.channel == info->channel) info->is_active = 1;
    std::snprintf(info->name, sizeof info->name, "%s", list[info->channel].c_str());
    return ASE_OK;
  }
  int32_t create_buffers(AsioBufferInfo* infos, int32_t count, int32_t size, const AsioCallbacks* cb) override {
    if (!client_ || dead_.load()) return ASE_NOT_PRESENT;
    if (running_.load() || !ports_.empty() || !cb || size != int32_t(jack_get_buffer_size(client_)))
      return ASE_INVALID_MODE;
    for (int32_t i = 0; i < count; ++i)
      if (infos[i].is_input || infos[i].channel < 0 || size_t(infos[i].channel) >= playback_.size())
        return ASE_INVALID_PARAMETER;
    for (int32_t i = 0; i < count; ++i) {
      const std::string name = "out_" + std::to_string(i + 1);
      jack_port_t* port = jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
      if (!port) {
        dispose_buffers();
        return ASE_HW_MALFUNCTION;
      }
      ports_.push_back(Port{port, infos[i].channel, std::vector<float>(size_t(2) * size)});
    }
    for (int32_t i = 0; i < count; ++i) {
      infos[i].buffers[0] = ports_[i].halves.data();
      infos[i].buffers[1] = ports_[i].halves.data() + size;
    }
    size_ = size;
    half_ = 0;
    callbacks_ = *cb;
    return ASE_OK;
  }
  int32_t dispose_buffers() override {
    stop();
    if (client_ && !dead_.load())
      for (Port& p : ports_) jack_port_unregister(client_, p.port);
    ports_.clear();
    return ASE_OK;
  }
  int32_t control_panel() override {
    std::fprintf(stderr, "JACK driver: there is no control panel; the JACK server's own tools set it up\n");
    return ASE_NOT_PRESENT;
  }
  int32_t output_ready() override { return ASE_NOT_PRESENT; }

 private:
  struct Port {
    jack_port_t* port;
    int32_t channel;            // index into playback_
    std::vector<float> halves;  // the two halves the host fills
  };

  ~JackDriver() override {
    stop();
    if (client_) jack_client_close(client_);
  }

  std::vector<std::string> list_ports(unsigned long flags) {
    std::vector<std::string> names;
    if (const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags)) {
      for (const char** p = ports; *p; ++p) names.emplace_back(*p);
      jack_free(ports);
    }
    return names;
  }
  int32_t port_latency(const std::vector<std::string>& names, jack_latency_callback_mode_t mode) {
    jack_nframes_t most = 0;
    for (const std::string& n : names) {
      if (jack_port_t* port = jack_port_by_name(client_, n.c_str())) {
        jack_latency_range_t range{};
        jack_port_get_latency_range(port, mode, &range);
        most = std::max(most, range.max);
      }
    }
    return int32_t(most);
  }

  // JACK's process thread.
  static int process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackDriver*>(arg);
    const bool live = self->running_.load(std::memory_order_acquire);
    if (live) self->callbacks_.buffer_switch(self->half_, 1);
    const size_t copy = std::min<size_t>(frames, size_t(self->size_));
    for (Port& p : self->ports_) {
      auto* out = static_cast<float*>(jack_port_get_buffer(p.port, frames));
      if (live) {
        std::memcpy(out, p.halves.data() + size_t(self->half_) * self->size_, copy * sizeof(float));
        std::fill(out + copy, out + frames, 0.0f);
      } else {
        std::fill(out, out + frames, 0.0f);
      }
    }
    if (live) self->half_ ^= 1;
    return 0;
  }
  // A libjack thread: the server went away or dropped this client.
  static void shutdown(jack_status_t, const char* reason, void* arg) {
    auto* self = static_cast<JackDriver*>(arg);
    self->dead_.store(true);
    self->running_.store(false);
    self->error_ = reason ? reason : "the JACK server shut down";
    if (self->callbacks_.message) self->callbacks_.message(ASIO_RESET_REQUEST, 0, nullptr, nullptr);
  }

  std::atomic<uint32_t> refs_{1};
  jack_client_t* client_ = nullptr;
  std::vector<std::string> playback_, capture_;
  std::vector<Port> ports_;
  int32_t size_ = 0;
  int half_ = 0;               // process thread only while running
  AsioCallbacks callbacks_{};  // set before activation
  std::atomic<bool> running_{false};
  std::atomic<bool> dead_{false};
  std::string error_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) vxasio::Driver* vxasio_create_driver(const char*) {
  return new JackDriver;
}
