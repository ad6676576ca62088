/*
 * Owns the samples, channel pointers, buses and parameter changes for one process call and links
 * them into a ProcessData. The constructor builds them from the inside out, samples first, then
 * the pointers to them, then the buses; run hands the result to a processor, and the test reads
 * the output from the same object.
 */
#pragma once
// One processing call built by hand, for the shapes of buses a host may hand over.

#include "parameter_changes.h"

#include "sdk/vst3/iaudioprocessor.h"

#include <vector>

namespace qztest {

// The data member points into this very object, so a copy's data would still refer to the source
// block. Use a block where it was built.
struct AudioBlock {
    // inChannels < 0: no input bus at all.
    AudioBlock(int inChannels, int outChannels, int numSamples, float inFill = 0.0f, float outFill = 7.0f)
        : numSamples(numSamples)
    {
        for (int c = 0; c < std::max(inChannels, 0); ++c)
            in.emplace_back(size_t(numSamples), inFill);
        for (int c = 0; c < outChannels; ++c)
            out.emplace_back(size_t(numSamples), outFill);
        for (auto& channel : in)
            inPointers.push_back(channel.data());
        for (auto& channel : out)
            outPointers.push_back(channel.data());
        inBus.numChannels = int(in.size());
        inBus.channelBuffers32 = inPointers.data();
        outBus.numChannels = int(out.size());
        outBus.channelBuffers32 = outPointers.data();
        data.numSamples = numSamples;
        // -1 channels gives no bus and a null pointer, while 0 gives one bus without channels; a
        // host may do either.
        data.numInputs = inChannels < 0 ? 0 : 1;
        data.numOutputs = 1;
        data.inputs = inChannels < 0 ? nullptr : &inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = inputChanges.get();
        data.outputParameterChanges = outputChanges.get();
    }

    Steinberg::tresult run(Steinberg::Vst::IAudioProcessor& processor)
    {
        // Outputs are cleared before the call, so they hold this call's changes afterwards. Inputs
        // are cleared after it, so queued changes act on one block.
        outputChanges->clear();
        const Steinberg::tresult result = processor.process(data);
        inputChanges->clear();
        return result;
    }

    int numSamples;
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    std::vector<float*> inPointers;
    std::vector<float*> outPointers;
    Steinberg::Vst::AudioBusBuffers inBus;
    Steinberg::Vst::AudioBusBuffers outBus;
    Steinberg::Vst::ProcessData data;
    // Initialized before the constructor body runs, so the body can already take the raw pointers.
    Steinberg::IPtr<qzhost::ParameterChanges> inputChanges = Steinberg::owned(new qzhost::ParameterChanges);
    Steinberg::IPtr<qzhost::ParameterChanges> outputChanges = Steinberg::owned(new qzhost::ParameterChanges);
};

} // namespace qztest
