// A PCM sink that takes the add-on's float samples and hands them on in another sample format.
#pragma once

#include <memory>
#include <vector>

#include "pcm_sink.h"
#include "sample_conversion.h"

class ConvertingSink final : public PcmSink {
public:
    ConvertingSink(std::unique_ptr<PcmSink> sink, SampleFormat target, Dither dither,
                   Rounding rounding = Rounding::nearest)
        : sink(std::move(sink)),
          converter(target, dither, rounding)
    {
    }
    void write(std::span<const std::uint8_t> floats) override
    {
        converted.clear();
        converter.convert(floats, converted);
        sink->write(converted);
    }
    void finish() override { sink->finish(); }

private:
    std::unique_ptr<PcmSink> sink;
    SampleConverter converter;
    std::vector<std::uint8_t> converted;
};
