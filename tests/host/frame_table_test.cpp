// The frame index's compact table gives back every record as it was put in (and as the last
// was settled or muted): frames that follow each other and pack, runs of the same frame, and
// those kept whole (after a gap, a short part's padding, a settled yield, fields too wide), on
// both sides of every checkpoint.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "frame_table.h"

using namespace mpa_host;

namespace {

bool same(const IndexedFrame& a, const IndexedFrame& b)
{
    return a.offset == b.offset && a.decoded_before == b.decoded_before &&
           a.samples_before == b.samples_before && a.length == b.length && a.samples == b.samples &&
           a.main_data_begin == b.main_data_begin && a.own_main_data == b.own_main_data &&
           a.layer == b.layer && a.side_info_refused == b.side_info_refused && a.muted == b.muted &&
           a.decodes == b.decodes;
}

// Frames as the index makes them, with a chance of each irregularity; returns them as they
// stand once each was settled, and fills the table alongside.
std::vector<IndexedFrame> fill(FrameTable& table, std::mt19937& random, std::size_t count)
{
    std::vector<IndexedFrame> frames;
    std::uint64_t offset = 0, decoded = 0, samples_total = 0;
    const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    for (std::size_t i = 0; i < count; i++) {
        IndexedFrame frame;
        if (chance(5))
            offset += random() % 3000;  // junk or a tag before it
        if (chance(2))
            decoded += random() % 5000;  // a short part's padding
        frame.offset = offset;
        frame.decoded_before = decoded;
        frame.samples_before = samples_total;
        frame.layer = static_cast<std::uint8_t>(chance(10) ? 1 + random() % 2 : 3);
        frame.length =
            static_cast<std::uint32_t>(chance(1) ? 4096 + random() % 100 : 24 + random() % 1700);
        frame.samples = static_cast<std::uint16_t>(chance(1) ? 577 : (1 + random() % 2) * 576);
        if (frame.layer == 3) {
            frame.main_data_begin = static_cast<std::uint16_t>(random() % 512);
            const std::uint32_t overhead = chance(1) ? 100 : static_cast<std::uint32_t>(4 + random() % 40);
            frame.own_main_data =
                static_cast<std::uint16_t>(frame.length > overhead ? frame.length - overhead : 0);
            frame.side_info_refused = chance(3);
            frame.muted = chance(3);
        }
        frame.decodes = chance(90);
        // Runs of the same frame, which settled yields and muting break up.
        if (!frames.empty() && chance(60)) {
            const IndexedFrame& before = frames.back();
            frame.layer = before.layer;
            frame.length = before.length;
            frame.samples = before.samples;
            frame.main_data_begin = before.main_data_begin;
            frame.own_main_data = before.own_main_data;
            frame.side_info_refused = before.side_info_refused;
            frame.muted = before.muted;
            frame.decodes = before.decodes;
        }
        table.push_back(frame);
        const std::uint16_t counted = frame.samples;
        if (frame.decodes && chance(5)) {
            frame.samples = static_cast<std::uint16_t>(chance(50) ? 0 : 576);
            frame.decodes = frame.samples > 0;
            table.replace_back(frame);
        }
        if (frame.layer == 3 && chance(3)) {
            frame.muted = true;
            table.replace_back(frame);
        }
        frames.push_back(frame);
        offset += frame.length;
        decoded += frame.decodes ? frame.samples : 0;
        samples_total += counted;
    }
    return frames;
}

TEST(FrameTable, GivesBackEveryRecordAsItWasPutInAndSettled)
{
    std::mt19937 random(7);
    FrameTable table;
    const std::vector<IndexedFrame> frames = fill(table, random, 5000);
    ASSERT_EQ(table.size(), frames.size());
    EXPECT_TRUE(same(table.back(), frames.back()));
    for (std::size_t i = 0; i < frames.size(); i++)
        ASSERT_TRUE(same(table[i], frames[i])) << "frame " << i;
    for (const auto& [first, end] :
         {std::pair<std::size_t, std::size_t>{0, 1}, {63, 65}, {100, 1000}, {4990, 5000}}) {
        const std::vector<IndexedFrame> range = table.range(first, end);
        ASSERT_EQ(range.size(), end - first);
        for (std::size_t i = first; i < end; i++)
            EXPECT_TRUE(same(range[i - first], frames[i])) << "frame " << i;
    }
    for (int probe = 0; probe < 2000; probe++) {
        const std::uint64_t sample = random() % (frames.back().decoded_before + 2000);
        std::size_t expected = 0;
        while (expected < frames.size() && frames[expected].decoded_before <= sample)
            expected++;
        ASSERT_EQ(table.starting_by(sample), expected) << "sample " << sample;
    }
}

// Frames that follow each other cost a head byte each (and a few bytes at each checkpoint)
// where only what the head tells changes: the flags, a padding byte more or less; and a byte
// or two more for a back-step. The same frame over and over costs a record and a count a
// checkpoint.
TEST(FrameTable, KeepsFramesThatFollowEachOtherInAByteOrTwo)
{
    struct Case {
        const char* name;
        std::uint16_t back_step;
        bool varies;  // in padding, back-step and muting
        double most_bytes_a_frame;
    };
    for (const Case& c : {Case{"silent", 0, true, 1.1}, Case{"stepping back", 300, true, 3.1},
                          Case{"the same frame over and over", 100, false, 0.2}}) {
        FrameTable table;
        IndexedFrame frame;
        frame.samples = 1152;
        frame.layer = 3;
        frame.decodes = true;
        const int count = 6400;
        for (int i = 0; i < count; i++) {
            frame.length = 417 + (c.varies && i % 3 == 0);
            frame.own_main_data = static_cast<std::uint16_t>(frame.length - 36);
            frame.main_data_begin = static_cast<std::uint16_t>(
                c.back_step == 0 ? 0 : c.back_step + (c.varies ? i % 7 : 0));
            frame.muted = c.varies && i % 11 == 0;
            table.push_back(frame);
            frame.offset += frame.length;
            frame.decoded_before += frame.samples;
            frame.samples_before += frame.samples;
        }
        EXPECT_EQ(table.whole_frames(), 0u) << c.name;
        EXPECT_LE(static_cast<double>(table.record_bytes()) / count, c.most_bytes_a_frame)
            << c.name;
        for (int i = count - 70; i < count; i++) {
            const IndexedFrame given = table[static_cast<std::size_t>(i)];
            EXPECT_EQ(given.main_data_begin,
                      c.back_step == 0 ? 0 : c.back_step + (c.varies ? i % 7 : 0))
                << c.name;
            EXPECT_EQ(given.samples_before, static_cast<std::uint64_t>(i) * 1152) << c.name;
        }
    }
}

}  // namespace
