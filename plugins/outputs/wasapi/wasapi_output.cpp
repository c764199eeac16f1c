/*
 * Plays blocks of samples through an exclusive, event-driven endpoint stream, with one set of
 * state for the whole module. After init_module has made the lock, out_open opens the device and
 * tells the block size, and out_set_event primes the device with silence and starts it. Then
 * out_write copies the staging buffer into a queue, and out_poll moves queued blocks to the device
 * and reports whether there is room. Counters of bytes queued, handed over and played decide both
 * the room and the end of the track.
 */
#include "plugins/outputs/wasapi/wasapi_output.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/endpoint/vxendpoint.h"
#include "platform/kernel/vxkernel.h"

namespace vxout::wasapi {
namespace {

constexpr uint32_t kBufferMs = 200;
// Durations are given in units of 100 ns, so 200 ms become 2000000.
constexpr int64_t kHundredNsPerMs = 10000;
constexpr uint32_t kTextBytes = 256;

// The sub-format GUIDs of the extensible form, xxxxxxxx-0000-0010-8000-00AA00389B71
// (KSDATAFORMAT_SUBTYPE_PCM with first word 1, IEEE_FLOAT with 3).
constexpr uint8_t kSubformat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                    0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The format-check rows: rate, bits, float, channels.
struct CheckRow {
  uint32_t rate;
  uint16_t bits;
  bool is_float;
  uint16_t channels;
  bool supported;
};
constexpr CheckRow kCheckRows[] = {
    {22050, 16, false, 1, false}, {22050, 16, false, 2, false}, {24000, 16, false, 1, false},
    {24000, 16, false, 2, false}, {32000, 16, false, 1, false}, {32000, 16, false, 2, false},
    {44100, 16, false, 1, false}, {44100, 16, false, 2, false}, {44100, 24, false, 2, false},
    {44100, 32, false, 2, false}, {44100, 32, true, 2, false},  {48000, 16, false, 1, false},
    {48000, 16, false, 2, false}, {48000, 24, false, 2, false}, {48000, 32, false, 2, false},
    {48000, 32, true, 2, false},
};

// Header and samples come from one allocation of sizeof(Node) plus a whole device buffer, so a
// single free releases both.
struct Node {
  Node* next;
  uint32_t size;        // always A
  int32_t silent_after; // asks for one silent device buffer after this one; always 0
  uint8_t data[];
};

// The state of the one stream the module can have. A non-null client means that a stream is open;
// device outlives the stream and is kept for the next out_open.
struct Module {
  vxk_lock* lock = nullptr;
  DeviceSettings settings;
  vxep::Device* device = nullptr;
  // List position of the device held in device, -1 for none. out_open compares it with the setting
  // to see whether another device is wanted.
  int32_t open_position = -1;
  vxep::AudioClient* client = nullptr;
  vxep::AudioRenderClient* render = nullptr;
  vxep::AudioClock* clock = nullptr;
  uint32_t block_align = 0;
  uint32_t buffer_bytes = 0;  // A
  uint32_t most_in_flight = 0;  // M
  // 1 from the priming with silence until the clock has passed that buffer, else 0. It counts as
  // one block in flight.
  int32_t prime = 0;
  // Byte counters; written by the playback thread only.
  uint64_t queued = 0, handed = 0, played = 0;  // Q, S, P
  Node* head = nullptr;  // guarded by the critical section
  Node* tail = nullptr;
  // One block long. The player gets its address from out_poll and fills it before it calls
  // out_write.
  uint8_t* staging = nullptr;
  // Borrowed from the player: it is signalled on close but not destroyed here.
  std::atomic<vxk_event*> event{nullptr};
  bool lost = false;  // the device went away: the stream is over
  CheckRow rows[std::size(kCheckRows)];
};

Module m;

// Clears the pointer as well, so a second call does nothing.
template <class T>
void release(T*& p) {
  if (p) p->release();
  p = nullptr;
}

std::string to_mb(const uint16_t* text) {
  char buf[kTextBytes] = {};
  if (text) vxk_utf16_to_mb(text, buf, sizeof buf);
  return buf;
}

// For 48000 Hz, 24 bits and two channels this gives a block_align of 6 and 288000 bytes per
// second. Tag 0xFFFE marks the extensible form, whose 22 extra bytes are the valid bits (2), the
// channel mask (4) and the sub-format (16).
EpWaveFormat stream_format(uint32_t rate, uint16_t bits, uint16_t channels, bool is_float) {
  EpWaveFormat f{};
  f.tag = 0xFFFE;
  f.channels = channels;
  f.rate = rate;
  f.block_align = uint16_t(bits / 8 * channels);
  f.bytes_per_second = rate * f.block_align;
  f.bits = f.valid_bits = bits;
  f.extension_size = 22;
  f.channel_mask = 3;  // front left and right, for one channel too
  std::memcpy(f.subformat, kSubformat, sizeof f.subformat);
  f.subformat[0] = is_float ? 3 : 1;
  return f;
}

// The render endpoint at list position `position` (one reference), or null.
vxep::Device* device_at(int32_t position) {
  // The endpoints are enumerated afresh on each call, so a stored position can name another
  // device, or none, after devices have come or gone.
  vxep::DeviceEnumerator* e = nullptr;
  if (EP_FAILED(vxep_create_enumerator(&e))) return nullptr;
  vxep::DeviceCollection* c = nullptr;
  vxep::Device* d = nullptr;
  if (!EP_FAILED(e->enum_audio_endpoints(EP_RENDER, EP_DEVICE_STATE_ACTIVE, &c))) {
    if (position < 0 || EP_FAILED(c->item(uint32_t(position), &d))) d = nullptr;
    c->release();
  }
  e->release();
  return d;
}

std::string device_id(vxep::Device* d) {
  uint16_t* id = nullptr;
  if (EP_FAILED(d->get_id(&id))) return "";
  std::string text = to_mb(id);
  vxep_free(id);
  return text;
}

// Detaches the list under the lock and frees the nodes outside it, which keeps the lock short. The
// lock may still be null, because init_module closes the stream before it creates one.
void free_queue() {
  if (m.lock) vxk_lock_enter(m.lock);
  Node* n = m.head;
  m.head = m.tail = nullptr;
  if (m.lock) vxk_lock_leave(m.lock);
  while (n) {
    Node* next = n->next;
    std::free(n);
    n = next;
  }
}

// Also clears up a stream that was only partly opened, since each part may be null. The device
// stays open. The staging buffer is freed, so an address given out by out_poll ends here.
void close_stream() {
  if (m.client) m.client->stop();
  release(m.client);
  release(m.clock);
  release(m.render);
  free_queue();
  std::free(m.staging);
  m.staging = nullptr;
  m.queued = m.handed = m.played = 0;
  m.prime = 0;
}

// Opens the stream on the open device: the exact format, exclusive,
// event-driven, a buffer of `ms` milliseconds.  1 on success.
int open_stream(uint32_t rate, uint16_t bits, uint16_t channels, bool is_float, uint32_t ms) {
  if (!m.device) return 0;
  const EpWaveFormat f = stream_format(rate, bits, channels, is_float);
  void* p = nullptr;
  if (EP_FAILED(m.device->activate(EP_IID_AUDIO_CLIENT, &p))) return 0;
  m.client = static_cast<vxep::AudioClient*>(p);
  const uint32_t flags = EP_STREAMFLAGS_EVENTCALLBACK | EP_STREAMFLAGS_NOPERSIST;
  // Passed as both buffer length and period, which WASAPI requires to be equal for an exclusive
  // event-driven stream.
  int64_t duration = int64_t(ms) * kHundredNsPerMs;
  bool ok = !EP_FAILED(m.client->is_format_supported(EP_SHARE_EXCLUSIVE, &f));
  int32_t hr = ok ? m.client->initialize(EP_SHARE_EXCLUSIVE, flags, duration, duration, &f) : EP_E_FAIL;
  if (ok && hr == AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED) {
    // Retry with the duration of the size the device has, to the nearest 100 ns.
    uint32_t frames = 0;
    // After this particular error the client still answers the aligned size, so it is asked before
    // being released. A client whose initialize failed this way cannot be used again, hence the
    // second activate.
    ok = !EP_FAILED(m.client->get_buffer_size(&frames));
    release(m.client);
    // For example, 8832 frames at 44100 Hz are 2002721.09 units, rounded to 2002721.
    duration = int64_t(std::floor(double(frames) * 10000000.0 / rate + 0.5));
    ok = ok && !EP_FAILED(m.device->activate(EP_IID_AUDIO_CLIENT, &p));
    if (ok) {
      m.client = static_cast<vxep::AudioClient*>(p);
      hr = m.client->initialize(EP_SHARE_EXCLUSIVE, flags, duration, duration, &f);
    }
  }
  ok = ok && !EP_FAILED(hr);
  uint32_t frames = 0;
  ok = ok && !EP_FAILED(m.client->get_buffer_size(&frames)) && frames > 0;
  ok = ok && !EP_FAILED(m.client->get_service(EP_IID_RENDER_CLIENT, &p));
  if (ok) m.render = static_cast<vxep::AudioRenderClient*>(p);
  ok = ok && !EP_FAILED(m.client->get_service(EP_IID_AUDIO_CLOCK, &p));
  if (ok) m.clock = static_cast<vxep::AudioClock*>(p);
  // Each step above runs only if the ones before it succeeded, so a failure anywhere ends here and
  // close_stream releases whatever was obtained.
  if (!ok) {
    close_stream();
    return 0;
  }
  m.block_align = f.block_align;
  m.buffer_bytes = m.block_align * frames;
  // Device buffers per second, made even, at least 2, minus one.
  uint32_t most = f.bytes_per_second / m.buffer_bytes;
  // At 288000 bytes per second and 57600 per buffer there are 5 buffers a second, made even 4, so
  // M is 3. The lower bound of 2 keeps M at 1 or more.
  if (most & 1) most -= 1;
  if (most < 2) most = 2;
  m.most_in_flight = most - 1;
  m.queued = m.handed = m.played = 0;
  m.lost = false;
  return 1;
}

// Gives up a stream whose device has gone, so the player ends the track.
void check_lost(int32_t hr) {
  // Other errors leave the stream alive. The flag stays set until open_stream clears it.
  if (hr == AUDCLNT_E_DEVICE_INVALIDATED) m.lost = true;
}

// Moves queued blocks to the device while fewer than M are in flight.
// Answers busy (in flight >= M) and drained (everything written was played).
void feed(bool* busy, bool* drained) {
  uint64_t position = 0;
  if (m.clock) check_lost(m.clock->get_position(&position, nullptr));
  const uint64_t A = m.buffer_bytes;
  m.played = uint64_t(m.block_align) * position;
  uint64_t c;
  // The clock also counts the silent first buffer. With A = 57600, a clock at 76800 bytes means
  // that 19200 bytes of the track have been played.
  if (m.played > A) {
    m.played -= A;  // the silent first buffer is not counted
    m.prime = 0;
    c = 0;
  } else {
    c = uint64_t(m.prime);
  }
  const uint64_t Q = m.queued, S = m.handed, P = m.played;
  // Adds the primed buffer, the blocks at the device and the blocks still queued, each difference
  // rounded down to whole blocks. With A = 57600, S = Q = 172800 and P = 57600, two are in flight.
  // Moving a block from queue to device leaves the sum unchanged, so the answers hold although
  // they are worked out before the loop.
  const uint64_t in_flight = c + (S > P ? (S - P) / A : 0) + (Q > S ? (Q - S) / A : 0);
  *busy = in_flight >= m.most_in_flight;
  *drained = Q <= S && Q <= P;

  vxk_lock_enter(m.lock);
  const bool have = m.head != nullptr;
  vxk_lock_leave(m.lock);
  if (!have || !m.render) return;
  // Free places at the device; queued blocks are left out because they are what will fill them.
  // Right after priming, with M = 3 and both counters 0, this is 2. It is signed, so a negative
  // result simply skips the loop.
  int64_t room = int64_t(m.most_in_flight) - m.prime - (int64_t(S / A) - int64_t(P / A));
  while (room >= 1) {
    vxk_lock_enter(m.lock);
    const bool queued = m.head != nullptr;
    vxk_lock_leave(m.lock);
    if (!queued) break;
    uint8_t* data = nullptr;
    const int32_t got = m.render->get_buffer(uint32_t(A / m.block_align), &data);
    // The block has not been unlinked yet, so after a failure it stays at the head of the queue
    // for the next poll.
    if (EP_FAILED(got)) {
      std::fprintf(stderr, "RenderClient::GetBuffer() [0x%08x]\r\n", unsigned(got));
      check_lost(got);
      break;
    }
    vxk_lock_enter(m.lock);
    // The head seen at the top of the loop is still there, because out_write just appends. This
    // relies on polling and closing not running at the same time, as free_queue also takes nodes
    // away.
    Node* n = m.head;
    m.head = n->next;
    if (!m.head) m.tail = nullptr;
    vxk_lock_leave(m.lock);
    std::memcpy(data, n->data, A);
    const int32_t put = m.render->release_buffer(uint32_t(A / m.block_align), 0);
    if (EP_FAILED(put)) {
      std::fprintf(stderr, "Unable to release buffer: [0x%08x]\r\n", unsigned(put));
      check_lost(put);
    }
    // Counts the padded block in full, while queued counts the player's own bytes. After a short
    // last block handed ends above queued, and the drained test compares with queued so that it
    // need not wait for the padding.
    m.handed += A;
    std::free(n);
    room -= 1;
  }
}

}  // namespace

DeviceSettings& settings() { return m.settings; }

std::vector<DeviceEntry> device_list() {
  std::vector<DeviceEntry> list;
  vxep::DeviceEnumerator* e = nullptr;
  if (EP_FAILED(vxep_create_enumerator(&e))) return list;
  vxep::DeviceCollection* c = nullptr;
  uint32_t count = 0;
  if (!EP_FAILED(e->enum_audio_endpoints(EP_RENDER, EP_DEVICE_STATE_ACTIVE, &c)) && !EP_FAILED(c->get_count(&count))) {
    for (uint32_t i = 0; i < count; ++i) {
      vxep::Device* d = nullptr;
      if (EP_FAILED(c->item(i, &d))) continue;
      // A device whose name cannot be read is still listed, so it keeps its place: the stored
      // setting is a position in this list.
      DeviceEntry entry{"Unknown", device_id(d)};
      vxep::PropertyStore* props = nullptr;
      if (!EP_FAILED(d->open_property_store(&props))) {
        EpPropVariant v{};
        if (!EP_FAILED(props->get_value(EP_PROP_FRIENDLY_NAME, &v)) && v.vt == EP_VT_LPWSTR && v.text)
          entry.name = to_mb(v.text);
        vxep_prop_clear(&v);
        props->release();
      }
      d->release();
      list.push_back(entry);
    }
  }
  if (c) c->release();
  e->release();
  return list;
}

// Can run again without an exit: the old stream and device are released first and an existing lock
// is kept. If the default device cannot be found, the setting stays 0 and open_position -1, so
// out_open fetches the first device itself.
void init_module() {
  close_stream();
  release(m.device);
  m.open_position = -1;
  m.settings = DeviceSettings{};
  std::memcpy(m.rows, kCheckRows, sizeof m.rows);
  if (!m.lock) m.lock = vxk_lock_create();
  // The default render endpoint for the multimedia role, found in the list by its id.
  const std::vector<DeviceEntry> list = device_list();
  vxep::DeviceEnumerator* e = nullptr;
  if (EP_FAILED(vxep_create_enumerator(&e))) return;
  vxep::Device* d = nullptr;
  if (!list.empty() && !EP_FAILED(e->get_default_audio_endpoint(EP_RENDER, EP_ROLE_MULTIMEDIA, &d))) {
    const std::string id = device_id(d);
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].id != id) continue;
      // The reference moves to m.device. Clearing d keeps the release after the loop from giving
      // it back.
      m.device = d;
      d = nullptr;
      m.open_position = int32_t(i);
      m.settings.device = uint16_t(i);
      break;
    }
    if (d) d->release();
  }
  e->release();
}

// The lock goes last, because close_stream empties the queue under it. With the lock null,
// out_open refuses until init_module has run again.
void exit_module() {
  m.event.store(nullptr);  // forgotten, not signalled
  close_stream();
  release(m.device);
  m.open_position = -1;
  vxk_lock_destroy(m.lock);
  m.lock = nullptr;
}

// Refuses while a stream is open, before init_module, and for sample sizes that are not whole
// bytes. The block size is zeroed first, so it reads 0 after a refusal.
int32_t out_open(const AudioFormat* format, const TextRef*, uint32_t* block) {
  if (!block) return 0;
  *block = 0;
  if (!format || !m.lock || m.client) return 0;
  if (format->bits < 8 || format->bits % 8 || format->channels < 1 || format->rate == 0) return 0;
  // The new device is fetched before the old one is released, so a failed lookup leaves the old
  // device and its position as they were.
  if (int32_t(m.settings.device) != m.open_position) {
    vxep::Device* d = device_at(m.settings.device);
    if (!d) return 0;
    release(m.device);
    m.device = d;
    m.open_position = m.settings.device;
  }
  const bool is_float = format->sample_format == SAMPLE_FLOAT;
  if (!open_stream(format->rate, format->bits, format->channels, is_float, kBufferMs)) return 0;
  m.staging = static_cast<uint8_t*>(std::calloc(m.buffer_bytes, 1));
  if (!m.staging) {
    close_stream();
    return 0;
  }
  *block = m.buffer_bytes;
  return 1;
}

int32_t out_set_event(void** event, uint32_t caps[2]) {
  vxk_event* e = event ? static_cast<vxk_event*>(*event) : nullptr;
  m.event.store(e);
  if (caps) {
    caps[0] = 1;
    caps[1] = 0;
  }
  if (!m.client || !m.render) return 0;
  // Prime with one silent device buffer, then let the device wake the player.
  uint8_t* data = nullptr;
  const uint32_t frames = m.buffer_bytes / m.block_align;
  // The silence has to be in place before start, so the device has a full buffer to play while the
  // player prepares its first block.
  bool ok = !EP_FAILED(m.render->get_buffer(frames, &data)) &&
            !EP_FAILED(m.render->release_buffer(frames, EP_BUFFERFLAGS_SILENT));
  m.prime = 1;
  // The event must be set before start, which WASAPI refuses for an event-driven stream without
  // one.
  ok = ok && !EP_FAILED(m.client->set_event_handle(e)) && !EP_FAILED(m.client->start());
  if (!ok) {
    close_stream();
    return 0;
  }
  return 1;
}

// The exchange takes the event out, so a second close does not signal it again. Setting it wakes a
// player that is waiting on the stream being closed.
void out_close() {
  if (vxk_event* e = m.event.exchange(nullptr)) vxk_event_set(e);
  close_stream();
}

// The queue and the counters are left alone, so playback goes on from where it stopped.
void out_pause(int32_t on) {
  if (!m.client) return;
  if (on)
    m.client->stop();
  else
    m.client->start();
}

// This is the one place where queued blocks reach the device, so the player has to keep polling
// after its last write until the answer is free and idle.
int32_t out_poll(void** buffer) {
  if (buffer) *buffer = m.staging;
  if (!m.client) return POLL_NONE;
  bool busy = false, drained = false;
  feed(&busy, &drained);
  // A stream whose device has gone answers "free and idle": the player's
  // next write fails, or its drain ends, instead of waiting forever.
  if (m.lost) return POLL_FREE_IDLE;
  if (busy) return POLL_NONE;
  return drained ? POLL_FREE_IDLE : POLL_FREE;
}

int32_t out_write(uint32_t bytes, int32_t) {
  if (!m.client || m.lost) return 0;
  if (!bytes) return 1;
  // The player never gives more than the block; a larger count is cut to it.
  const uint32_t take = bytes < m.buffer_bytes ? bytes : m.buffer_bytes;
  // The node always has room for a full block, whatever bytes is, because feed copies a whole
  // buffer from it.
  auto* n = static_cast<Node*>(std::malloc(sizeof(Node) + m.buffer_bytes));
  if (!n) return 0;
  n->next = nullptr;
  n->size = m.buffer_bytes;
  n->silent_after = 0;
  std::memcpy(n->data, m.staging, take);
  std::memset(n->data + take, 0, m.buffer_bytes - take);  // a short last block is padded
  vxk_lock_enter(m.lock);
  if (m.tail)
    m.tail->next = n;
  else
    m.head = n;
  m.tail = n;
  vxk_lock_leave(m.lock);
  m.queued += take;
  return 1;
}

// Answers in frames straight from the device clock, so the silent first buffer is included, unlike
// in the byte counter played.
uint64_t out_position() {
  uint64_t position = 0;
  if (!m.clock || EP_FAILED(m.clock->get_position(&position, nullptr))) return 0;
  return uint64_t(int64_t(int32_t(uint32_t(position))));
}

// Queries the device only while no stream is open. Otherwise the rows keep the results of the last
// check, or "no" throughout if there was none since init_module.
std::string format_check() {
  if (m.device && !m.client) {
    void* p = nullptr;
    if (!EP_FAILED(m.device->activate(EP_IID_AUDIO_CLIENT, &p))) {
      auto* client = static_cast<vxep::AudioClient*>(p);
      for (CheckRow& r : m.rows) {
        const EpWaveFormat f = stream_format(r.rate, r.bits, r.channels, r.is_float);
        r.supported = !EP_FAILED(client->is_format_supported(EP_SHARE_EXCLUSIVE, &f));
      }
      client->release();
    }
  }
  std::string text;
  // The longest row, with a five-digit rate and "float", takes 54 characters.
  char line[96];
  for (const CheckRow& r : m.rows) {
    std::snprintf(line, sizeof line, "frq[%u], bits[%u], type[%s], ch[%u], support-%s\n", r.rate, unsigned(r.bits),
                  r.is_float ? "float" : "int", unsigned(r.channels), r.supported ? "yes" : "no");
    text += line;
  }
  return text;
}

StreamState stream_state() {
  // Filled by position, so the order must match the fields of StreamState.
  return StreamState{m.open_position, m.block_align, m.buffer_bytes, m.most_in_flight, m.prime,
                     m.queued,        m.handed,      m.played,       m.lost};
}

}  // namespace vxout::wasapi
