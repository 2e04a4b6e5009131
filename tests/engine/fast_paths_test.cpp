// The vectorised paths against the plain forms they stand for, value for value.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "addon_test_host.h"
#include "decode_i386.h"
#include "layer3.h"
#include "sample_conversion.h"
#include "tabinit.h"
#include "vector_paths.h"

using namespace mpa_host;

namespace {

int16_t sample_at(const unsigned char* pcm, int index)
{
    int16_t sample;
    std::memcpy(&sample, pcm + 2 * index, sizeof sample);
    return sample;
}

// Every conversion edge case at every position of a slot, so that each vector lane meets
// each: all the cases together, and each alone among ordinary sums, where no other sum
// gives the slot away as out of range.
std::vector<std::array<Real, 32>> edge_case_slots()
{
    const Real cases[] = {
        32767.0,
        -32768.0,
        32767.5,
        -32768.25,
        1.999,
        -1.999,
        -0.5,
        0.0,
        -0.0,
        12345.678,
        std::numeric_limits<Real>::infinity(),
        -std::numeric_limits<Real>::infinity(),
        std::numeric_limits<Real>::quiet_NaN(),
        1e300,
        -1e300,
        32766.99999,
        // Next to whole numbers, where a float rounded to nearest would reach them; below
        // a float's normal numbers once over 32768.
        std::nextafter(3.0, 0.0),
        std::nextafter(-32768.0, 0.0),
        1e-36,
        -5e-324,
    };
    constexpr int count = sizeof cases / sizeof cases[0];
    std::vector<std::array<Real, 32>> slots(count);
    for (int shift = 0; shift < count; shift++)
        for (int j = 0; j < 32; j++)
            slots[shift][j] = cases[(j + shift) % count];
    const Real ordinary[] = {1.5, -0.25, 12345.678, -20000.5};
    for (const Real alone : cases) {
        for (int position = 0; position < 32; position++) {
            std::array<Real, 32>& slot = slots.emplace_back();
            for (int j = 0; j < 32; j++)
                slot[j] = ordinary[j % 4];
            slot[position] = alone;
        }
    }
    return slots;
}

// The vector targets of this build that the machine runs.
std::vector<const VectorPaths*> running_targets()
{
    std::vector<const VectorPaths*> targets;
    for (int i = 0; i < vector_target_count; i++)
        if (vector_target_runs(*vector_targets[i]))
            targets.push_back(vector_targets[i]);
    return targets;
}

// Runs body with the engine on each vector target the machine runs, and expects of each
// what body gives on the plain code.
template <class Result, class Body>
void expect_each_target_as_plain(Body body)
{
    const VectorPaths* const chosen = engine_vectors;
    engine_vectors = nullptr;
    const Result plain = body();
    for (const VectorPaths* target : running_targets()) {
        engine_vectors = target;
        EXPECT_TRUE(body() == plain) << target->name;
    }
    engine_vectors = chosen;
}

// Runs body on the plain code and then on each vector target the machine runs.
template <class Body>
void on_each_engine_path(Body body)
{
    const VectorPaths* const chosen = engine_vectors;
    engine_vectors = nullptr;
    {
        SCOPED_TRACE("plain code");
        body();
    }
    for (const VectorPaths* target : running_targets()) {
        engine_vectors = target;
        SCOPED_TRACE(target->name);
        body();
    }
    engine_vectors = chosen;
}

TEST(SlotConversion, MatchesSaturateSampleAndKeepsTheOtherChannel)
{
    on_each_engine_path([] {
        for (const auto& sums : edge_case_slots()) {
            for (int channel = -1; channel < 2; channel++) {
                std::array<unsigned char, 128> pcm;
                pcm.fill(0x5A);
                const int clipped = convert_slot(sums.data(), pcm.data(), channel);
                int expected_clipped = 0;
                for (int j = 0; j < 32; j++) {
                    const int16_t expected = saturate_sample(sums[j], expected_clipped);
                    if (channel < 0) {
                        EXPECT_EQ(sample_at(pcm.data(), j), expected) << "sum " << sums[j];
                        EXPECT_EQ(sample_at(pcm.data(), 32 + j), 0x5A5A);
                    } else {
                        EXPECT_EQ(sample_at(pcm.data(), 2 * j + channel), expected)
                            << "sum " << sums[j];
                        EXPECT_EQ(sample_at(pcm.data(), 2 * j + 1 - channel), 0x5A5A);
                    }
                }
                EXPECT_EQ(clipped, expected_clipped) << "channel " << channel;
            }
        }
    });
}

// Both channels at once write what the two channels one after the other write, and count
// the same saturated samples.
TEST(SlotConversion, StereoMatchesOneChannelAtATime)
{
    on_each_engine_path([] {
        const auto slots = edge_case_slots();
        for (std::size_t i = 0; i < slots.size(); i++) {
            const auto& left = slots[i];
            const auto& right = slots[(i + 5) % slots.size()];
            std::array<unsigned char, 128> expected;
            std::array<unsigned char, 128> pcm;
            expected.fill(0x5A);
            pcm.fill(0xA5);
            const int expected_clipped = convert_slot(left.data(), expected.data(), 0) +
                                         convert_slot(right.data(), expected.data(), 1);
            EXPECT_EQ(convert_stereo_slot(left.data(), right.data(), pcm.data()), expected_clipped);
            EXPECT_TRUE(pcm == expected) << "slot " << i;
        }
    });
}

float float_at(const unsigned char* pcm, int index)
{
    float sample;
    std::memcpy(&sample, pcm + 4 * index, sizeof sample);
    return sample;
}

// The float conversions write float_sample of every sum, bit for bit, packed or interleaved,
// and nothing past their slot.
TEST(SlotConversion, FloatsMatchFloatSample)
{
    on_each_engine_path([] {
        const auto slots = edge_case_slots();
        for (std::size_t i = 0; i < slots.size(); i++) {
            const auto& left = slots[i];
            const auto& right = slots[(i + 5) % slots.size()];
            std::array<unsigned char, 260> mono;
            std::array<unsigned char, 260> stereo;
            mono.fill(0x5A);
            stereo.fill(0x5A);
            convert_float_slot(left.data(), mono.data());
            convert_float_stereo_slot(left.data(), right.data(), stereo.data());
            const auto bits = [](float sample) { return std::bit_cast<uint32_t>(sample); };
            for (int j = 0; j < 32; j++) {
                const uint32_t expected_left = bits(float_sample(left[j]));
                EXPECT_EQ(bits(float_at(mono.data(), j)), expected_left) << "sum " << left[j];
                EXPECT_EQ(bits(float_at(stereo.data(), 2 * j)), expected_left) << "sum " << left[j];
                EXPECT_EQ(bits(float_at(stereo.data(), 2 * j + 1)), bits(float_sample(right[j])))
                    << "sum " << right[j];
            }
            const auto untouched = [](unsigned char byte) { return byte == 0x5A; };
            EXPECT_TRUE(std::all_of(mono.begin() + 128, mono.end(), untouched));
            EXPECT_TRUE(std::all_of(stereo.begin() + 256, stereo.end(), untouched));
        }
    });
}

// The host's 16-bit samples without dither, each rounding: every count from none to past
// two of the widest vectors, so that the edge cases meet every lane of the full vectors and
// of the last, partial one.
TEST(SampleConversion, SixteenBitsMatchThePlainCode)
{
    std::vector<float> samples;
    for (const auto& slot : edge_case_slots())
        for (const Real sum : slot)
            samples.push_back(static_cast<float>(sum / 32768.0));
    for (const Rounding rounding : {Rounding::nearest, Rounding::truncated}) {
        for (std::size_t count = 0; count <= 40; count++) {
            SCOPED_TRACE(testing::Message() << "count " << count << " truncated "
                                            << (rounding == Rounding::truncated));
            expect_each_target_as_plain<std::vector<std::uint8_t>>([&] {
                SampleConverter converter(SampleFormat::int16, Dither::none, rounding);
                std::vector<std::uint8_t> out;
                for (std::size_t start = 0; start + count <= samples.size(); start += 41) {
                    const auto bytes = std::as_bytes(std::span(samples).subspan(start, count));
                    converter.convert(
                        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, out);
                }
                return out;
            });
        }
    }
}

// Alias reduction over random lines, for every count of boundaries a long block can have
// and for short and mixed blocks: every path leaves every line the same.
TEST(AliasReduction, EveryPathGivesTheSameLines)
{
    static std::once_flag tables;
    std::call_once(tables, InitTelvar);
    std::array<Real, GRANULE_LINES> lines;
    for (int i = 0; i < GRANULE_LINES; i++)
        lines[i] = static_cast<Real>((i * 7919) % 2003) / 7.0 - 140.0;
    for (int max_subband = 0; max_subband <= SUBBAND_COUNT; max_subband++) {
        for (const auto& [block_type, mixed] : {std::pair{0, 0}, {2, 0}, {2, 1}}) {
            GranuleInfo granule{};
            granule.block_type = block_type;
            granule.mixed_block_flag = mixed;
            granule.max_subband = max_subband;
            SCOPED_TRACE(testing::Message() << "max_subband " << max_subband << " block type "
                                            << block_type << " mixed " << mixed);
            expect_each_target_as_plain<std::array<Real, GRANULE_LINES>>([&] {
                auto reduced = lines;
                III_alias_reduce(reduced.data(), granule);
                return reduced;
            });
        }
    }
}

// MPA_SIMD: unset or empty the fastest target that runs (AVX2 where it runs, ahead of the
// slower AVX-512, whose hybrid filterbank it takes where both run), "none" the plain code, a target's name that target or, where the
// processor lacks it, the best below it with a line that says so; anything else refused with
// a line naming the known values, and the plain code.
TEST(VectorTargets, MpaSimdPicksLimitsOrRefuses)
{
    const auto running = running_targets();
    const auto avx2 = std::find_if(running.begin(), running.end(), [](const VectorPaths* target) {
        return std::string(target->name) == "avx2";
    });
    const VectorPaths* const best = avx2 != running.end() ? *avx2
                                    : running.empty()     ? nullptr
                                                          : running.front();
    const auto select = [](const char* request, std::string& message) {
        testing::internal::CaptureStderr();
        const VectorPaths* chosen = select_vector_paths(request);
        message = testing::internal::GetCapturedStderr();
        return chosen;
    };
    const auto avx512 = std::find_if(running.begin(), running.end(), [](const VectorPaths* target) {
        return std::string(target->name) == "avx512";
    });
    std::string message;
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        const VectorPaths* const chosen = select(unset, message);
        EXPECT_EQ(message, "");
        if (avx2 == running.end() || avx512 == running.end()) {
            EXPECT_EQ(chosen, best);
            continue;
        }
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->window_sums_stereo, best->window_sums_stereo);
        EXPECT_EQ(chosen->dct64_butterflies, best->dct64_butterflies);
        EXPECT_EQ(chosen->dct36_lanes, (*avx512)->dct36_lanes);
        EXPECT_EQ(chosen->alias_reduce, (*avx512)->alias_reduce);
        EXPECT_EQ(chosen->long_block_lanes, (*avx512)->long_block_lanes);
    }
    EXPECT_EQ(select("none", message), nullptr);
    EXPECT_EQ(message, "");
    for (int i = 0; i < vector_target_count; i++) {
        const VectorPaths* expected = nullptr;
        for (int j = i; j < vector_target_count && !expected; j++)
            if (vector_target_runs(*vector_targets[j]))
                expected = vector_targets[j];
        const std::string name = vector_targets[i]->name;
        EXPECT_EQ(select(name.c_str(), message), expected) << name;
        if (expected == vector_targets[i])
            EXPECT_EQ(message, "") << name;
        else
            EXPECT_NE(message.find("MPA_SIMD=" + name + ": "), std::string::npos) << message;
    }
#if defined(__x86_64__)
    // The bare baseline, which no vector target of this build runs on.
    EXPECT_EQ(select("sse2", message), nullptr);
    EXPECT_NE(message.find("MPA_SIMD=sse2: no vector target at or below it runs here"),
              std::string::npos)
        << message;
#endif
    for (const char* unknown : {"bogus", "AVX2", "avx", "none "}) {
        EXPECT_EQ(select(unknown, message), nullptr) << unknown;
        EXPECT_NE(message.find(std::string("MPA_SIMD=") + unknown + " is not a vector target"),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find("known: none"), std::string::npos) << message;
    }
}

TEST(EnginePaths, EveryTargetGivesThePcmOfThePlainCode)
{
    static std::once_flag tables;
    std::call_once(tables, InitTelvar);
    // Streams of every layer, stereo and mono, joint stereo and mode changes, every block
    // type, loud enough to saturate.
    for (const char* name : {"conformance/l1-fl5.bit", "conformance/l2-fl13.bit",
                             "conformance/l2-fl14.bit", "conformance/l3-he_mode.bit",
                             "conformance/l3-si_block.bit", "conformance/M2L3_compl24.bit",
                             "generated/shine-11025-stereo.mp3", "intensity/l3-test45.bit"}) {
        SCOPED_TRACE(name);
        const Bytes stream = read_file(vector_path(name));
        for (const int32_t sample_format : {SAMPLES_INT16, SAMPLES_FLOAT32}) {
            SCOPED_TRACE(testing::Message() << "sample format " << sample_format);
            expect_each_target_as_plain<Bytes>([&] {
                const Bytes pcm = decode_with_engine(stream, sample_format);
                EXPECT_FALSE(pcm.empty());
                return pcm;
            });
        }
    }
}

// Every code word of a tree with the bits it is made of, in the order of the tree.
void code_words(const int16_t* node, std::string& code,
                std::vector<std::pair<std::string, int>>& words)
{
    if (*node >= 0) {
        words.emplace_back(code, *node);
        return;
    }
    for (const char bit : {'0', '1'}) {
        code.push_back(bit);
        code_words(bit == '0' ? node + 1 : node + 1 - *node, code, words);
        code.pop_back();
    }
}

// A lookup must give what the tree walk gives: a short code word's leaf, its length and
// its length with its sign bits (for the big values also where the second sign bit lies
// and its fifteens), whatever bits follow it; for a long one the node where the walk
// resumes.
TEST(HuffmanLookups, EveryCodeWordResolvesToItsLeafAfterItsOwnBits)
{
    std::vector<std::pair<const HuffTable*, bool>> tables;  // with the count1 ones marked
    for (const HuffTable& table : ht)
        tables.emplace_back(&table, false);
    for (const HuffTable& table : htc)
        tables.emplace_back(&table, true);
    for (const auto& [table, count1] : tables) {
        std::vector<std::pair<std::string, int>> words;
        std::string code;
        code_words(table->tree, code, words);
        for (const auto& [word, leaf] : words) {
            const uint32_t x = static_cast<uint32_t>(leaf) >> 4;
            const uint32_t y = leaf & 15;
            const uint32_t length = static_cast<uint32_t>(word.size());
            const uint32_t second_sign = length + (x != 0);
            const uint32_t leaf_and_length = length << 16 | static_cast<uint32_t>(leaf) << 8;
            const uint32_t expected =
                count1 ? leaf_and_length | (length + std::popcount(static_cast<uint32_t>(leaf)))
                       : ((x == 15) + (y == 15)) << 28 | second_sign << 22 | leaf_and_length |
                             (second_sign + (y != 0));
            for (const char fill : {'0', '1'}) {
                std::string looked_at = word.substr(0, HUFF_LOOKUP_BITS);
                looked_at.resize(HUFF_LOOKUP_BITS, fill);
                const uint32_t entry = table->lookup[std::stoi(looked_at, nullptr, 2)];
                if (length <= HUFF_LOOKUP_BITS) {
                    EXPECT_EQ(entry, expected) << "code word " << word;
                    continue;
                }
                ASSERT_TRUE(entry & HUFF_INNER) << "code word " << word;
                const int16_t* node = table->tree + (entry - HUFF_INNER);
                for (std::size_t i = HUFF_LOOKUP_BITS; i < word.size(); i++) {
                    ASSERT_LT(*node, 0) << "code word " << word;
                    node += word[i] == '1' ? 1 - *node : 1;
                }
                EXPECT_EQ(*node, leaf) << "code word " << word;
            }
        }
    }
}

}  // namespace
