#include "plugins/stream/frame/chunk_stream.h"

#include <gtest/gtest.h>

#include <numeric>

#include "testing/fixtures.h"

namespace vx::stream {
namespace {

// A file of 4096 bytes whose byte i is (i * 7 + 3) & 0xFF, and a state over
// it with the given chunks.
class ChunkStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes_.resize(4096);
    for (size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = static_cast<uint8_t>(i * 7 + 3);
    path_ = vxtest::temp_dir("chunks") + "/data.bin";
    ASSERT_TRUE(vxtest::write_file(path_, bytes_));
  }
  void open(std::vector<Chunk> chunks, Framing how) {
    const TextRef ref{path_.c_str(), TEXT_ANSI};
    ASSERT_TRUE(st_.file.open(&ref));
    ASSERT_TRUE(st_.finish(std::move(chunks), how));
  }
  // What the stream must deliver, built independently of the reader.
  std::vector<uint8_t> expected() const {
    std::vector<uint8_t> out;
    for (const Chunk& c : st_.chunks) {
      if (st_.framing == Framing::adts) {
        uint8_t h[7];
        adts_header(st_.adts_tmpl, c.size, h);
        out.insert(out.end(), h, h + 7);
      }
      out.insert(out.end(), bytes_.begin() + c.offset, bytes_.begin() + c.offset + c.size);
    }
    return out;
  }
  std::vector<uint8_t> read_rest(uint32_t step) {
    std::vector<uint8_t> out, buf(step);
    while (uint32_t n = st_.read(buf.data(), step)) out.insert(out.end(), buf.begin(), buf.begin() + n);
    return out;
  }

  std::vector<uint8_t> bytes_;
  std::string path_;
  StreamState st_;
};

TEST(Adts, TemplateAndFrameLength) {
  uint8_t t[7], h[7];
  adts_template(0x12, 0x10, t);  // AAC LC, 44.1 kHz (index 4), 2 channels
  EXPECT_EQ((std::vector<uint8_t>(t, t + 7)), (std::vector<uint8_t>{0xFF, 0xF1, 0x50, 0x80, 0x00, 0x1F, 0x3C}));
  adts_template(0x2B, 0x88, t);  // object type 5 (still written as LC), index 7, 1 channel
  EXPECT_EQ(t[2], 0x40 | 7 << 2);
  EXPECT_EQ(t[3], 0x40);
  adts_template(0x11, 0xB8, t);  // index 3, 7 channels: bit 2 of the configuration lands in byte 2
  EXPECT_EQ(t[2], 0x40 | 3 << 2 | 1);
  EXPECT_EQ(t[3], 0xC0);

  adts_template(0x12, 0x10, t);
  for (uint32_t payload : {0u, 200u, 2041u, 8000u}) {
    adts_header(t, payload, h);
    const uint32_t length = (h[3] & 3u) << 11 | uint32_t{h[4]} << 3 | h[5] >> 5;
    EXPECT_EQ(length, payload + 7) << payload;
    EXPECT_EQ(h[3] & 0xFC, 0x80);
    EXPECT_EQ(h[5] & 0x1F, 0x1F);
    EXPECT_EQ(h[6], 0x3C);
  }
}

TEST_F(ChunkStreamTest, AacLengthsAndFrameSizes) {
  adts_template(0x12, 0x10, st_.adts_tmpl);
  open({{10, 100}, {500, 200}}, Framing::adts);
  StreamQuery q{};
  q.keep = 0xABCD;
  ASSERT_TRUE(st_.query(SQ_LENGTH, &q));
  EXPECT_EQ(q.answer.length.low, 314u);
  EXPECT_EQ(q.answer.length.high, 0u);
  EXPECT_EQ(q.keep, 0xABCDu);
  ASSERT_TRUE(st_.query(SQ_FRAME_COUNT, &q));
  EXPECT_EQ(q.answer.words[0], 2u);
  uint32_t sizes[2] = {};
  q.answer.frame_sizes = sizes;
  ASSERT_TRUE(st_.query(SQ_FRAME_SIZES, &q));
  EXPECT_EQ(q.what, uint32_t{SQ_FRAME_SIZES});
  EXPECT_EQ(sizes[0], 107u);
  EXPECT_EQ(sizes[1], 207u);
  ASSERT_TRUE(st_.query(SQ_DESCRIPTION, &q));
  EXPECT_EQ(q.answer.words[0] | q.answer.words[1] | q.answer.words[2], 0u);
  ASSERT_TRUE(st_.query(SQ_CAN_SEEK, &q));
  EXPECT_EQ(q.answer.words[0], 1u);
  EXPECT_FALSE(st_.query(5, &q));
}

TEST_F(ChunkStreamTest, AacSeekIntoSecondHeaderAndSplitHeaderReads) {
  adts_template(0x12, 0x10, st_.adts_tmpl);
  open({{10, 100}, {500, 200}}, Framing::adts);
  const auto all = expected();

  st_.seek(107);
  uint8_t h[7];
  ASSERT_EQ(st_.read(h, 7), 7u);
  EXPECT_EQ((h[3] & 3u) << 11 | uint32_t{h[4]} << 3 | h[5] >> 5, 207u);

  st_.seek(0);
  uint8_t a[3], b[10];
  ASSERT_EQ(st_.read(a, 3), 3u);
  ASSERT_EQ(st_.read(b, 10), 10u);
  EXPECT_TRUE(std::equal(a, a + 3, all.begin()));
  EXPECT_TRUE(std::equal(b, b + 4, all.begin() + 3));                 // header bytes 3 to 6
  EXPECT_TRUE(std::equal(b + 4, b + 10, bytes_.begin() + 10));        // 6 payload bytes
}

// Every start offset and several read sizes reproduce the concatenation.
TEST_F(ChunkStreamTest, SeekAnywhereThenReadMatchesConcatenation) {
  for (Framing how : {Framing::plain, Framing::adts}) {
    StreamState fresh;
    std::swap(st_.adts_tmpl, fresh.adts_tmpl);
    adts_template(0x13, 0x08, st_.adts_tmpl);
    st_.file.close();
    open({{0, 5}, {4000, 96}, {100, 1}, {200, 300}, {7, 9}}, how);
    const auto all = expected();
    ASSERT_EQ(all.size(), st_.total_length);
    for (uint32_t step : {1u, 3u, 7u, 64u, 5000u}) {
      for (uint32_t at = 0; at <= all.size() + 2; at += (step == 1 ? 1 : 13)) {
        st_.seek(at);
        const auto got = read_rest(step);
        const size_t from = std::min<size_t>(at, all.size());
        ASSERT_EQ(got, std::vector<uint8_t>(all.begin() + from, all.end()))
            << "framing " << int(how) << " step " << step << " at " << at;
      }
    }
  }
}

TEST_F(ChunkStreamTest, PlainSeekToEndReadsNothing) {
  open({{0, 10}, {20, 10}}, Framing::plain);
  st_.seek(20);
  uint8_t b[4];
  EXPECT_EQ(st_.read(b, 4), 0u);
  EXPECT_EQ(st_.chunk_index, 2u);
  st_.seek(0xFFFFFFFFu);  // clamps to the end
  EXPECT_EQ(st_.read(b, 4), 0u);
}

TEST_F(ChunkStreamTest, Swap16KeepsPairsAcrossOddReadsAndSeeks) {
  open({{0, 3}, {10, 5}, {30, 8}}, Framing::plain);  // pairs straddle chunk borders
  ASSERT_TRUE(st_.set_reorder(Reorder::swap16, 2));
  auto all = expected();
  for (size_t i = 0; i + 1 < all.size(); i += 2) std::swap(all[i], all[i + 1]);
  for (uint32_t step : {1u, 3u, 5u, 16u}) {
    for (uint32_t at = 0; at <= all.size(); ++at) {
      st_.seek(at);
      ASSERT_EQ(read_rest(step), std::vector<uint8_t>(all.begin() + at, all.end())) << step << " " << at;
    }
  }
}

TEST_F(ChunkStreamTest, Swap16Example) {
  // 12 34 56 78 are delivered as 34 12 78 56.
  const uint8_t src[4] = {0x12, 0x34, 0x56, 0x78};
  bytes_.assign(src, src + 4);
  ASSERT_TRUE(vxtest::write_file(path_, bytes_));
  open({{0, 4}}, Framing::plain);
  ASSERT_TRUE(st_.set_reorder(Reorder::swap16, 1));
  uint8_t out[4];
  ASSERT_EQ(st_.read(out, 4), 4u);
  EXPECT_EQ((std::vector<uint8_t>(out, out + 4)), (std::vector<uint8_t>{0x34, 0x12, 0x78, 0x56}));
}

TEST_F(ChunkStreamTest, DvdLpcm24Regroups) {
  // Stereo: 2 frames = 4 samples; high parts H0..H3 (2 bytes each), then lows.
  const uint8_t src[12] = {0xA1, 0xA2, 0xB1, 0xB2, 0xC1, 0xC2, 0xD1, 0xD2, 0xA3, 0xB3, 0xC3, 0xD3};
  bytes_.assign(src, src + 12);
  bytes_.insert(bytes_.end(), src, src + 12);
  ASSERT_TRUE(vxtest::write_file(path_, bytes_));
  open({{0, 5}, {5, 19}}, Framing::plain);
  ASSERT_TRUE(st_.set_reorder(Reorder::dvd_lpcm24, 2));
  const std::vector<uint8_t> group{0xA3, 0xA2, 0xA1, 0xB3, 0xB2, 0xB1, 0xC3, 0xC2, 0xC1, 0xD3, 0xD2, 0xD1};
  std::vector<uint8_t> all = group;
  all.insert(all.end(), group.begin(), group.end());
  for (uint32_t step : {1u, 5u, 12u, 100u}) {
    for (uint32_t at = 0; at <= all.size(); ++at) {
      st_.seek(at);
      ASSERT_EQ(read_rest(step), std::vector<uint8_t>(all.begin() + at, all.end())) << step << " " << at;
    }
  }
  EXPECT_FALSE(st_.set_reorder(Reorder::dvd_lpcm24, 9));
}

TEST(ChunkTableBuilder, ClipsEntriesToTheFile) {
  ChunkTableBuilder b(1000);
  EXPECT_TRUE(b.add(0, 10));
  EXPECT_TRUE(b.add(990, 50));     // cut to 10
  EXPECT_TRUE(b.add(1000, 5));     // beyond the end: dropped
  EXPECT_TRUE(b.add(5, 0));        // empty: dropped
  EXPECT_TRUE(b.add(~0ull - 3, 10));
  ASSERT_EQ(b.chunks().size(), 2u);
  EXPECT_EQ(b.chunks()[1].size, 10u);
  EXPECT_EQ(b.payload_bytes(), 20u);
}

TEST(StreamState, RefusesStreamsBeyond32Bits) {
  StreamState st;
  EXPECT_FALSE(st.finish({{0, 0xFFFFFFF0u}, {0, 0x20}}, Framing::plain));
  StreamState aac;
  EXPECT_FALSE(aac.finish({{0, 0xFFFFFFF9u}}, Framing::adts));  // + 7 overflows
  StreamState fits;
  EXPECT_TRUE(fits.finish({{0, 0xFFFFFFF8u}}, Framing::plain));
}

}  // namespace
}  // namespace vx::stream
