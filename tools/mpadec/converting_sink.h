// A PCM sink that takes the add-on's float samples and hands them on in another sample format.
#pragma once

#include <memory>
#include <vector>

#include "pcm_sink.h"
#include "sample_conversion.h"

class ConvertingSink final : public mpa_host::PcmSink {
public:
    ConvertingSink(std::unique_ptr<mpa_host::PcmSink> sink, mpa_host::SampleFormat target,
                   mpa_host::Dither dither,
                   mpa_host::Rounding rounding = mpa_host::Rounding::nearest)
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
    std::unique_ptr<mpa_host::PcmSink> sink;
    mpa_host::SampleConverter converter;
    std::vector<std::uint8_t> converted;
};
