// vxmediart.h - the media runtime: a module of ours, loaded by name
// ("libvxmediart.so"), standing in for the Windows Media Format runtime and
// offering decoders for the formats the player does not decode itself.
//
// Objects are reference-counted interfaces (AddRef/Release, QueryInterface by
// interface id); every call answers an HRESULT-style code (0 success, the
// high bit set for failures).  The front module maps the FFmpeg back end
// ("libvxmediart_ffmpeg.so") only at the first creation of a reader, writer,
// profile manager or decoder, so a process that merely loads the runtime stays
// light.  All calls of one object come from one thread at a time.
//
// Texts: attribute names, paths and codec names are UTF-16 (char16_t, NUL
// ended); the decoder interface takes UTF-8 paths.
#pragma once
#include <cstdint>

namespace mr {

using HRESULT = int32_t;

// ---- result codes ------------------------------------------------------------
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
constexpr HRESULT E_UNEXPECTED = HRESULT(0x8000FFFFu);
constexpr HRESULT ASF_E_NOTFOUND = HRESULT(0xC00D07F0u);        // attribute absent
constexpr HRESULT ASF_E_BUFFERTOOSMALL = HRESULT(0xC00D07D1u);  // value does not fit the caller's buffer
constexpr HRESULT NS_E_FILE_OPEN_FAILED = HRESULT(0xC00D001Du);
constexpr HRESULT NS_E_INVALID_REQUEST = HRESULT(0xC00D002Bu);  // call out of order (no file open ...)
constexpr HRESULT NS_E_NO_MORE_SAMPLES = HRESULT(0xC00D0BCFu);  // end of the file
constexpr HRESULT NS_E_INVALID_INPUT_FORMAT = HRESULT(0xC00D0BBDu);
constexpr HRESULT NS_E_RUNTIME_MISSING = HRESULT(0xC00DFF01u);  // the FFmpeg back end cannot be loaded

inline bool failed(HRESULT hr) { return hr < 0; }

// ---- interface ids -------------------------------------------------------------
enum class IID : uint32_t {
  Unknown = 0,
  SyncReader, SyncReader2, HeaderInfo, HeaderInfo2, Profile, StreamConfig, MediaProps,
  OutputMediaProps, InputMediaProps, Buffer, ProfileManager, CodecInfo3, Writer, WriterPreprocess,
  Decoder,
};

// ---- attribute values ------------------------------------------------------------
enum AttrType : uint32_t {
  WMT_TYPE_DWORD = 0,   // uint32_t
  WMT_TYPE_STRING = 1,  // UTF-16, NUL included in the length
  WMT_TYPE_BINARY = 2,
  WMT_TYPE_BOOL = 3,    // 32-bit, nonzero true
  WMT_TYPE_QWORD = 4,   // uint64_t
  WMT_TYPE_WORD = 5     // uint16_t
};

// Major media types: four characters, first in the lowest byte.
constexpr uint32_t fourcc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t WMMEDIATYPE_Audio = fourcc('a', 'u', 'd', 's');
constexpr uint32_t WMMEDIATYPE_Video = fourcc('v', 'i', 'd', 's');
// A writer input that carries no samples of ours (the encoder passes it over);
// the first word of the runtime's type {AA1A7D50-0690-4C22-9578-4A129E5ECD63}.
constexpr uint32_t WMMEDIATYPE_Passed = 0xAA1A7D50u;

constexpr uint32_t WMMEDIASUBTYPE_PCM = 1;        // integer PCM
constexpr uint32_t WMMEDIASUBTYPE_IEEE_FLOAT = 3;
constexpr uint32_t WMMEDIASUBTYPE_Compressed = 0x100;  // plus the wave format tag
constexpr uint32_t WMFORMAT_None = 0;
constexpr uint32_t WMFORMAT_WaveFormatEx = 1;

// Wave format tags of the Windows Media audio codecs (the registered
// WAVE_FORMAT_* numbers).
enum : uint16_t {
  WAVE_FORMAT_PCM = 0x0001, WAVE_FORMAT_IEEE_FLOAT = 0x0003, WAVE_FORMAT_WMAVOICE9 = 0x000A,
  WAVE_FORMAT_WMAUDIO1 = 0x0160, WAVE_FORMAT_WMAUDIO2 = 0x0161, WAVE_FORMAT_WMAUDIO3 = 0x0162,
  WAVE_FORMAT_WMAUDIO_LOSSLESS = 0x0163, WAVE_FORMAT_EXTENSIBLE = 0xFFFE
};

// A wave format and its extensible form (40 bytes on disk; fields here).
struct WaveFormat {
  uint16_t tag = 0;
  uint16_t channels = 0;
  uint32_t rate = 0;             // Hz
  uint32_t avg_bytes = 0;        // bytes per second
  uint16_t block_align = 0;      // bytes
  uint16_t bits = 0;             // bits per sample
  uint16_t extra_size = 0;       // 22 for the extensible form
  uint16_t valid_bits = 0;       // extensible only
  uint32_t channel_mask = 0;     // extensible only: speaker bits
  uint16_t sub_tag = 0;          // extensible only: the tag of the sub-format
};

struct MediaType {
  uint32_t major = 0;            // WMMEDIATYPE_*
  uint32_t subtype = 0;          // WMMEDIASUBTYPE_*
  int32_t fixed_size_samples = 0;
  int32_t temporal_compression = 0;
  uint32_t sample_size = 0;      // bytes, for fixed-size samples
  uint32_t format_type = WMFORMAT_None;
  WaveFormat wave;               // when format_type is WMFORMAT_WaveFormatEx
};

enum StreamSelection : uint32_t { WMT_OFF = 0, WMT_CLEANPOINT_ONLY = 1, WMT_ON = 2 };
enum CodecInfoType : uint32_t { WMT_CODECINFO_AUDIO = 0, WMT_CODECINFO_VIDEO = 1, WMT_CODECINFO_UNKNOWN = 0xFFFFFFFFu };

// ---- interfaces ----------------------------------------------------------------------
struct IUnknown {
  virtual HRESULT QueryInterface(IID iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

// A sample buffer.
struct INSSBuffer : IUnknown {
  virtual HRESULT GetBufferAndLength(uint8_t** buffer, uint32_t* length) = 0;
  virtual HRESULT GetBuffer(uint8_t** buffer) = 0;
  virtual HRESULT GetMaxLength(uint32_t* length) = 0;
  virtual HRESULT SetLength(uint32_t length) = 0;  // at most the maximum
};

struct IWMMediaProps : IUnknown {
  virtual HRESULT GetType(uint32_t* major) = 0;
  virtual HRESULT GetMediaType(MediaType* type) = 0;
  virtual HRESULT SetMediaType(const MediaType* type) = 0;
};
struct IWMOutputMediaProps : IWMMediaProps {};
struct IWMInputMediaProps : IWMMediaProps {};

// One stream of a profile; also answers the IWMMediaProps calls for its type.
struct IWMStreamConfig : IWMMediaProps {
  virtual HRESULT GetStreamType(uint32_t* major) = 0;
  virtual HRESULT GetStreamNumber(uint16_t* number) = 0;
  virtual HRESULT SetStreamNumber(uint16_t number) = 0;  // 1 to 127
  virtual HRESULT SetStreamName(const char16_t* name) = 0;
  virtual HRESULT SetConnectionName(const char16_t* name) = 0;
  virtual HRESULT GetConnectionName(char16_t* name, uint16_t* length) = 0;  // length in units incl. NUL
  virtual HRESULT GetBitrate(uint32_t* bitrate) = 0;                           // bit/s
  virtual HRESULT SetBitrate(uint32_t bitrate) = 0;
};

struct IWMProfile : IUnknown {
  virtual HRESULT GetVersion(uint32_t* version) = 0;
  virtual HRESULT GetStreamCount(uint32_t* count) = 0;
  virtual HRESULT GetStream(uint32_t index, IWMStreamConfig** config) = 0;
  virtual HRESULT CreateNewStream(uint32_t major, IWMStreamConfig** config) = 0;
  virtual HRESULT AddStream(IWMStreamConfig* config) = 0;
  virtual HRESULT ReconfigStream(IWMStreamConfig* config) = 0;  // by stream number
};

struct IWMHeaderInfo : IUnknown {
  // *length: in the size of `value` in bytes, out the bytes of the value;
  // a null value asks for the length only.  ASF_E_NOTFOUND when absent.
  virtual HRESULT GetAttributeByName(uint16_t* stream, const char16_t* name, AttrType* type, uint8_t* value,
                                     uint16_t* length) = 0;
  virtual HRESULT SetAttribute(uint16_t stream, const char16_t* name, AttrType type, const uint8_t* value,
                               uint16_t length) = 0;
};

struct IWMHeaderInfo2 : IWMHeaderInfo {
  virtual HRESULT GetCodecInfoCount(uint32_t* count) = 0;
  // Lengths in characters including the NUL; null texts ask for the lengths.
  virtual HRESULT GetCodecInfo(uint32_t index, uint16_t* name_length, char16_t* name, uint16_t* description_length,
                               char16_t* description, CodecInfoType* type, uint16_t* info_length,
                               uint8_t* info) = 0;
};

struct IWMSyncReader : IUnknown {
  virtual HRESULT Open(const char16_t* path) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT SetRange(uint64_t start_100ns, int64_t duration_100ns) = 0;  // duration 0: to the end
  virtual HRESULT GetNextSample(uint16_t stream, INSSBuffer** sample, uint64_t* time_100ns,
                                uint64_t* duration_100ns, uint32_t* flags, uint32_t* output,
                                uint16_t* stream_number) = 0;  // stream 0: any selected stream
  virtual HRESULT SetStreamsSelected(uint16_t count, const uint16_t* streams, const StreamSelection* selections) = 0;
  virtual HRESULT SetReadStreamSamples(uint16_t stream, int32_t compressed) = 0;
  virtual HRESULT GetOutputCount(uint32_t* count) = 0;
  virtual HRESULT GetOutputProps(uint32_t output, IWMOutputMediaProps** props) = 0;
  virtual HRESULT SetOutputProps(uint32_t output, IWMOutputMediaProps* props) = 0;
  virtual HRESULT GetOutputFormatCount(uint32_t output, uint32_t* count) = 0;
  virtual HRESULT GetOutputFormat(uint32_t output, uint32_t format, IWMOutputMediaProps** props) = 0;
  // "EnableDiscreteOutput" (BOOL), "SpeakerConfig" (DWORD channel count).
  virtual HRESULT SetOutputSetting(uint32_t output, const char16_t* name, AttrType type, const uint8_t* value,
                                   uint16_t length) = 0;
  virtual HRESULT GetMaxOutputSampleSize(uint32_t output, uint32_t* bytes) = 0;
};
struct IWMSyncReader2 : IWMSyncReader {};

struct IWMCodecInfo3 : IUnknown {
  virtual HRESULT GetCodecInfoCount(uint32_t major, uint32_t* count) = 0;
  virtual HRESULT GetCodecName(uint32_t major, uint32_t codec, char16_t* name, uint32_t* length) = 0;
  virtual HRESULT GetCodecFormatCount(uint32_t major, uint32_t codec, uint32_t* count) = 0;
  virtual HRESULT GetCodecFormat(uint32_t major, uint32_t codec, uint32_t format, IWMStreamConfig** config) = 0;
  // "_VBRENABLED" (BOOL), "_PASSESUSED" (DWORD).
  virtual HRESULT SetCodecEnumerationSetting(uint32_t major, uint32_t codec, const char16_t* name, AttrType type,
                                             const uint8_t* value, uint32_t size) = 0;
};

struct IWMProfileManager : IUnknown {
  virtual HRESULT CreateEmptyProfile(uint32_t version, IWMProfile** profile) = 0;  // 0x00090000
};

struct IWMWriterPreprocess : IUnknown {
  virtual HRESULT GetMaxPreprocessingPasses(uint32_t input, uint32_t* passes) = 0;
};

struct IWMWriter : IUnknown {
  virtual HRESULT SetProfile(IWMProfile* profile) = 0;
  virtual HRESULT SetOutputFilename(const char16_t* path) = 0;
  virtual HRESULT GetInputCount(uint32_t* count) = 0;
  virtual HRESULT GetInputProps(uint32_t input, IWMInputMediaProps** props) = 0;
  virtual HRESULT SetInputProps(uint32_t input, IWMInputMediaProps* props) = 0;
  virtual HRESULT BeginWriting() = 0;
  virtual HRESULT EndWriting() = 0;
  virtual HRESULT AllocateSample(uint32_t bytes, INSSBuffer** sample) = 0;
  virtual HRESULT WriteSample(uint32_t input, uint64_t time_100ns, uint32_t flags, INSSBuffer* sample) = 0;
};

// ---- decoder of elementary streams and whole files -------------------------------------
// A byte source the decoder reads an elementary stream through (a stream
// plug-in's table): read answers bytes delivered (0 at the end), seek sets
// the absolute byte offset and answers nonzero on success.
struct ByteSource {
  void* ctx = nullptr;
  uint32_t (*read)(void* ctx, uint8_t* buffer, uint32_t length) = nullptr;
  int32_t (*seek)(void* ctx, uint64_t offset) = nullptr;
  uint64_t length = 0;  // bytes, 0 when unknown
};

enum SampleKind : uint32_t { MR_SAMPLE_S16 = 0, MR_SAMPLE_S24 = 1, MR_SAMPLE_F32 = 2 };

struct DecodedFormat {
  uint32_t rate = 0;            // Hz
  uint16_t channels = 0;        // delivered channels (after any down-mix)
  uint16_t source_channels = 0; // channels of the coded stream
  uint32_t kind = MR_SAMPLE_S16;
  uint16_t bits = 16;           // 16, 24 or 32 (float)
  uint32_t channel_mask = 0;    // speaker bits of the delivered channels (WAVE order)
  uint64_t frames = 0;          // total sample frames, 0 when unknown
  uint32_t bitrate = 0;         // bit/s, 0 when unknown
  uint32_t vbr = 0;             // nonzero: the bitrate changes from packet to packet
  uint32_t max_frames = 0;      // most frames one Decode delivers
  uint32_t seekable = 0;
  char codec[64] = {};          // the codec's name (UTF-8)
};

struct IMRDecoder : IUnknown {
  // Options before opening: down-mix to stereo when the source has more than two channels.
  virtual HRESULT SetDownmix(int32_t stereo) = 0;
  // Before OpenStream: the lengths of the stream's chunks in bytes, in order
  // (a stream plug-in's frame sizes); for "aac" each chunk is one ADTS frame,
  // which makes duration and seeking exact.
  virtual HRESULT SetChunkSizes(const uint32_t* sizes, uint32_t count) = 0;
  virtual HRESULT OpenFile(const char* utf8_path) = 0;
  // type_name: "aac" (ADTS frames), "ac3", "dts"; the source stays the caller's.
  virtual HRESULT OpenStream(const char* type_name, const ByteSource* source) = 0;
  virtual HRESULT GetFormat(DecodedFormat* format) = 0;
  // A tag by its common name ("title", "artist", "album", "comment"), UTF-8,
  // cut at a character boundary to fit `size` bytes; ASF_E_NOTFOUND when absent.
  virtual HRESULT GetTag(const char* key, char* value, uint32_t size) = 0;
  // Interleaved PCM of the format; *frames receives frames written (at most
  // max_frames).  NS_E_NO_MORE_SAMPLES at the end.  Damaged packets are skipped.
  virtual HRESULT Decode(uint8_t* pcm, uint32_t capacity_bytes, uint32_t* frames, uint32_t* bitrate) = 0;
  // Positions at sample frame `frame`; *reached the frame the next Decode starts at.
  virtual HRESULT Seek(uint64_t frame, uint64_t* reached) = 0;
};

}  // namespace mr

// ---- exported creation functions (libvxmediart.so) -------------------------------------
extern "C" {
typedef mr::HRESULT (*MRCreateSyncReaderFn)(mr::IUnknown* certificate, uint32_t rights, mr::IWMSyncReader** reader);
typedef mr::HRESULT (*MRCreateWriterFn)(mr::IUnknown* certificate, mr::IWMWriter** writer);
typedef mr::HRESULT (*MRCreateProfileManagerFn)(mr::IWMProfileManager** manager);
typedef mr::HRESULT (*MRCreateDecoderFn)(mr::IMRDecoder** decoder);
// 1 when the back end and the FFmpeg libraries it needs are present (nothing is mapped).
typedef int32_t (*MRRuntimeAvailableFn)(void);
}
#define MR_RUNTIME_NAME "libvxmediart.so"
#define MR_BACKEND_NAME "libvxmediart_ffmpeg.so"
